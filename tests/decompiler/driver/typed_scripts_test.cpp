// Whole scripts through the decompile entry with type knowledge at work:
// parameter annotations from the Roblox type system (only the declared and
// vector types without it), and return annotations inferred for functions
// with typed parameters. Every output compiles again, and the programs that
// the plain VM can run print what the originals printed (the Roblox objects
// are tables there), so annotations never change behaviour.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "decompiler/driver/decompile_entry.h"
#include "support/luau_tools.h"

namespace mordwyn::decompiler::driver {
namespace {

namespace fs = std::filesystem;

constexpr char kRobloxStyle[] = R"(
local function freeze(part, player, humanoid)
  part.Anchored = true
  player:Kick("frozen")
  humanoid.Health = humanoid.MaxHealth
  return part.Name
end
local function shift(part: Part?, offset: vector, count: number)
  part.CFrame = part.CFrame
  part.Transparency = offset.X * count
  return part.Transparency
end
local player = {Kick = function(self, why) print("kick", why) end}
local humanoid = {Health = 5, MaxHealth = 100}
local part = {Name = "p", Anchored = false}
print(freeze(part, player, humanoid), part.Anchored, humanoid.Health)
print(shift(part, vector.create(2, 3, 4), 3))
)";

// One value of one type on every path gets an annotation; several values,
// or values of different types, get none.
constexpr char kReturnTypes[] = R"(
local function double(x: number) return x * 2 end
local function greet(name: string) return "hi " .. name end
local function positive(x: number) return x > 0 end
local function pack(x: number) return {x, x} end
local function maybe(x: number)
  if x > 0 then return "p" .. x end
  return nil
end
local function both(x: number) return x, "n" end
local function mixed(x: number)
  if x > 0 then return 1 end
  return "none"
end
print(double(4), greet("a"), positive(2), #pack(1), maybe(1), maybe(-1), both(3))
print(mixed(1), mixed(-1))
)";

// Needs the host's Instance, so it is only compiled again, not run.
constexpr char kInstances[] = R"(
local function make(name: string)
  local part = Instance.new("Part")
  part.Name = name
  return part
end
local function maybe(x: number)
  if x > 0 then
    local p = Instance.new("Part")
    return p
  end
  return nil
end
return {make = make, maybe = maybe}
)";

struct Expectation {
  const char* typeSystem;
  std::vector<const char*> present;
  std::vector<const char*> absent;
};

struct Program {
  const char* name;
  const char* source;
  bool runs;
  std::vector<const char*> levels;
  std::vector<Expectation> expectations;
};

const std::vector<Program>& programs() {
  static const std::vector<Program> all = {
      {"roblox-style parameters",
       kRobloxStyle,
       true,
       {"-O0", "-O1", "-O2"},
       {{"roblox",
         {"local function freeze(part: BasePart, player: Player, humanoid: Humanoid): string",
          "local function shift(part: BasePart?, offset: vector, count: number)"},
         {}},
        {"none",
         {"local function freeze(part, player, humanoid)\n", "local function shift(part, offset: vector, count: number)"},
         {"BasePart", "Player", "Humanoid"}}}},
      {"return types",
       kReturnTypes,
       true,
       {"-O0", "-O1", "-O2"},
       {{"none",
         {"double(x: number): number", "greet(name: string): string", "positive(x: number): boolean",
          "pack(x: number): {[any]: any}", "maybe(x: number): string?", "both(x: number)\n", "mixed(x: number)\n"},
         {}}}},
      // At -O0 the compiler reads Instance.new as a global and a field, not
      // as one import path, so the class is known from -O1 on.
      {"instance return types",
       kInstances,
       false,
       {"-O1", "-O2"},
       {{"roblox", {"make(name: string): Part", "maybe(x: number): Part?"}, {}},
        {"none", {"make(name: string)\n", "maybe(x: number)\n"}, {": Part"}}}},
  };
  return all;
}

// The program's printed output, or the compiler's complaint in `error`.
std::string compileAndRun(const std::string& source, bool run, const fs::path& scratch, std::string* error) {
  const testing::ToolRun compile = testing::runLuauTool("luau-compile", "--null", source, scratch);
  if (compile.status != 0) {
    *error = compile.output;
    return {};
  }
  return run ? testing::runLuauTool("luau", "", source, scratch).output : std::string();
}

TEST(TypedScripts, AnnotationsFollowTheTypeSystemAndKeepBehaviour) {
  if (!testing::luauToolsPresent()) GTEST_SKIP() << "no Luau tools at ../shared/tools/luau/bin";
  const fs::path scratch = fs::temp_directory_path() / ("mordwyn-typed-scripts-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  for (const Program& program : programs()) {
    std::string error;
    const std::string expected = compileAndRun(program.source, program.runs, scratch, &error);
    ASSERT_TRUE(error.empty()) << program.name << ": " << error;
    for (const char* level : program.levels) {
      const auto data = testing::compileLuau(program.source, std::string(level) + " -g2 -t1", &error);
      ASSERT_TRUE(data) << error;
      const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data->data()), data->size());
      for (const Expectation& e : program.expectations) {
        SCOPED_TRACE(std::string(program.name) + " " + level + " " + e.typeSystem);
        auto text = decompileWithOptions(
            request::makeDecompileRequest(bytes, {.scriptName = "Script", .typeSystem = e.typeSystem}).value());
        ASSERT_TRUE(text.ok()) << text.error().message;
        for (const char* want : e.present) EXPECT_NE(text->find(want), std::string::npos) << want << "\n" << *text;
        for (const char* unwanted : e.absent) EXPECT_EQ(text->find(unwanted), std::string::npos) << unwanted << "\n" << *text;
        const std::string got = compileAndRun(*text, program.runs, scratch, &error);
        ASSERT_TRUE(error.empty()) << error << "\n" << *text;
        EXPECT_EQ(got, expected) << *text;
      }
    }
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

}  // namespace
}  // namespace mordwyn::decompiler::driver

// A function's debug hints name its own registers. Its children's
// registers bear the same generated names, so a child's local with the
// name of a hinted register is another variable: the hint must neither
// name it nor read it as a use of the function's own (which would keep a
// function value from becoming a local function of its own). The
// programs run alike decompiled.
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

struct Case {
  const char* name;
  const char* source;
  const char* options;
  bool exact;
  std::vector<const char*> present;
  std::vector<const char*> absent;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      // The constructor's table and callee sit in the registers where the
      // main function keeps c and s (written as locals in normal mode,
      // where the -O0 template's field stores stay statements).
      {"hints of the main function",
       R"(local Counter = {}
Counter.__index = Counter
function Counter.new(start)
  return setmetatable({ value = start }, Counter)
end
local c = Counter.new(5)
local s = "x"
print(c.value, s)
)",
       "-O0 -g2",
       false,
       {"    local r1 = setmetatable\n", "local c = Counter.new(5)\n", "local s = \"x\"\n"},
       {"local s = {", "local c = setmetatable"}},
      // deep's own r1 is no capture of the r1 the main function stores deep in.
      {"a child's local named like the register its function goes to",
       R"(local function first(t)
  local found = nil
  for i, v in ipairs(t) do
    found = v
    break
  end
  return found
end
print("first", first({"x", "y"}), first({}))
local function deep(m)
  local total = 0
  for a = 1, m do
    for b = 1, m do
      total += a * b
    end
  end
  return total
end
print("deep", deep(3))
)",
       "-O2 -g1",
       true,
       {"local function deep(r0)\n", "print(\"deep\", deep(3))"},
       {"r1 = function(r0)"}},
      // The first function's parameter r0 is no call of itself: it becomes a
      // function in a local, and show stays a function of its own.
      {"a parameter named like the function's own register",
       R"(do
  local first = function(p) return p end
  print(first(0))
end
local function show(x)
  print(x)
end
show(1)
)",
       "-O0 -g1",
       false,
       {"local func0 = function(r0)\n", "local function show(r0)\n"},
       {"local function func0"}},
  };
  return all;
}

std::string run(const std::string& source, const fs::path& scratch) {
  return testing::runLuauTool("luau", "", source, scratch).output;
}

TEST(NestedHintScope, HintsNameOnlyTheirOwnFunctionsLocals) {
  if (!testing::luauToolsPresent()) GTEST_SKIP() << "no Luau tools at ../shared/tools/luau/bin";
  const fs::path scratch = fs::temp_directory_path() / ("mordwyn-nested-hints-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto data = testing::compileLuau(c.source, c.options, &error);
    ASSERT_TRUE(data) << error;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data->data()), data->size());
    auto text = decompileWithOptions(
        request::makeDecompileRequest(bytes, {.typeSystem = "none", .exact = c.exact}).value());
    ASSERT_TRUE(text.ok()) << text.error().message;
    for (const char* want : c.present) EXPECT_NE(text->find(want), std::string::npos) << want << "\n" << *text;
    for (const char* unwanted : c.absent) EXPECT_EQ(text->find(unwanted), std::string::npos) << unwanted << "\n" << *text;
    EXPECT_EQ(run(*text, scratch), run(c.source, scratch)) << *text;
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

}  // namespace
}  // namespace mordwyn::decompiler::driver

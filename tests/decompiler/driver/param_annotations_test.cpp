// Function headers of compiled Roblox-style functions carry the parameter
// types of the emitter's type system: classes under "roblox", only declared
// types and vectors under "none".
#include <gtest/gtest.h>

#include <string>

#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/driver/emission_driver.h"
#include "decompiler/driver/function_finish.h"
#include "decompiler/function/function_fixture.h"
#include "support/luau_tools.h"

namespace mordwyn::decompiler::function {
namespace {

// Input for the header test, compiled once and then finished per function and type system. freeze
// declares no parameter types, so the classes in its roblox header must come from how the body
// uses the parameters. move mixes declared types with uses, and guarded offers only an IsA check
// on its parameter.
constexpr char kProgram[] = R"(
local M = {}
function M.freeze(part, player, humanoid)
  part.Anchored = true
  player:Kick("frozen")
  humanoid.Health = humanoid.MaxHealth
end
function M.move(part: Part?, offset: Vec, count: number)
  part.CFrame = part.CFrame + offset.X * offset.Y * count
  part.Transparency = 0.5
end
function M.guarded(target)
  if not target:IsA("Model") then return end
  print(target.Name)
end
return M
)";

TEST(ParamAnnotations, HeadersFollowTheTypeSystem) {
  if (!testing::luauToolsDir()) GTEST_SKIP() << "no Luau compiler in ../shared/tools/luau/bin";
  std::string error;
  const auto data = testing::compileLuau(kProgram, "-O2 -g2 -t1", &error);
  ASSERT_TRUE(data) << error;
  auto parsed = bytecode::parseBytecode(std::string_view(*data));
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  const bytecode::Bytecode bytecode = std::move(*parsed);

  struct Case {
    const char* option;
    const char* function;
    const char* header;
  };
  // Each function appears under both type systems. In move the part annotation goes away under
  // none, while offset and count keep theirs.
  const Case cases[] = {
      {"roblox", "freeze", "function(part: BasePart, player: Player, humanoid: Humanoid)"},
      {"none", "freeze", "function(part, player, humanoid)"},
      {"roblox", "move", "function(part: BasePart?, offset: vector, count: number)"},
      {"none", "move", "function(part, offset: vector, count: number)"},
      {"roblox", "guarded", "function(target: Model)"},
      {"none", "guarded", "function(target)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.function);
    // Stays -1 when no prototype carries the name, and the assertion below then stops the test
    // before fn is given that index.
    int index = -1;
    for (std::size_t i = 0; i < bytecode.protos.size(); ++i)
      if (bytecode.protos[i].debugName == c.function) index = static_cast<int>(i);
    ASSERT_GE(index, 0);
    testing::World w(bytecode);
    decompiler::request::DecompileRequest request = w.e.request();
    // The type system has to be set before fn builds the function, because useRequest puts a new
    // emitter in place of the old one.
    request.types = decompiler::request::resolveTypeSystem(c.option).value();
    w.useRequest(std::move(request));
    auto f = w.fn(expr::EmissionMode::normal, {}, 0, false, {}, index);
    ASSERT_NE(f, nullptr);
    auto lines = driver::finishFunction(*f, driver::closedUnits(w.e), {}, {});
    ASSERT_TRUE(lines.ok()) << lines.error().message;
    ASSERT_FALSE(lines->empty());
    EXPECT_EQ(lines->front(), c.header);

    // The finished lines form an anonymous function expression, which is no statement by itself.
    // Assigning it to a local and returning that makes a complete chunk, so the compiler also
    // checks the syntax of the annotations.
    std::string text = "local f = ";
    for (const std::string& line : *lines) text += line + "\n";
    text += "return f\n";
    EXPECT_TRUE(testing::compileLuau(text, "-O0", &error)) << text << error;
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::function

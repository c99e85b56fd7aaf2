#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "decompiler/naming/script_renaming.h"
#include "decompiler/passes/temp_elimination.h"
#include "support/luau_tools.h"
#include "support/pass_text.h"

namespace mordwyn::decompiler::naming {
namespace {

using testing::joinLines;
using testing::splitLines;

TEST(RenameSemanticLocalsForScript, WithoutRegisterNamesNothingChanges) {
  const text::Lines lines = splitLines("local count = 1\nprint(count)\nreturn count\n");
  EXPECT_EQ(renameSemanticLocalsForScript(lines, "r", "Main"), lines);
}

TEST(RenameSemanticLocalsForScript, ChainsCollapseRenamingAndTheNamingStep) {
  const text::Lines lines = splitLines(
      "local r0 = 0\nprint(r0)\nlocal r1\nr0, r1 = f()\nlocal r2 = game:GetService(\"Players\")\nprint(r0, r1, r2)\n");
  text::Lines seen;
  const SemanticNamingStep step = [&seen](text::LineDocument& document) {
    EXPECT_EQ(document.prefix(), "r");
    seen = document.lines();
    document.replaceLines(document.size(), document.size(), {"-- named"});
  };
  const text::Lines got = renameSemanticLocalsForScript(lines, "r", "", step);
  // The naming step sees the collapsed and renamed lines; a register script
  // mode named bears no generated name any more.
  EXPECT_EQ(joinLines(seen),
            "local r0 = 0\nprint(r0)\nlocal r0, r1 = f()\nlocal Players = game:GetService(\"Players\")\n"
            "print(r0, r1, Players)\n");
  EXPECT_EQ(got.back(), "-- named");
  // Without a naming step the renamed lines are the result.
  EXPECT_EQ(renameSemanticLocalsForScript(lines, "r", ""), seen);
}

// Programs in the decompiler's own layout whose passes' output must still
// compile and print the same.
TEST(TextPasses, RewrittenProgramsCompileAndBehaveTheSame) {
  if (!testing::luauToolsPresent()) GTEST_SKIP() << "the Luau tools are absent at " << testing::luauBinDir();
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("mordwyn-text-passes-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  const char* programs[] = {
      // Splits and a recursive function value in a reused register.
      "local r0 = math.pi\nprint(r0)\nr0 = math.huge\nprint(r0)\n",
      "local r0 = math.pi\nprint(r0)\nr0 = function(r1)\n    if r1 <= 1 then\n        return 1\n    end\n"
      "    return r1 * r0(r1 - 1)\nend\nprint(r0(5))\n",
      // Negative literals inlined next to operators.
      "local n = 3\nlocal r4 = -1\nlocal r5 = -r4\nprint(r5)\nlocal r6 = -2\nprint(r6 ^ n)\nlocal r7 = -2\nprint(n ^ r7)\n",
      // A multiple assignment whose value reads the declared register in a closure.
      "local r3 = 7\nlocal r2 = 0\nprint(r2)\nlocal r3\nr2, r3 = pcall(function()\n    return r3\nend)\nprint(r2, r3)\n",
      // A loop header keeps reading a changing local.
      "local x = 3\nlocal r4 = x\nwhile r4 > 0 and x > 0 do\n    x -= 1\n    print(x)\nend\n",
      // Temporaries, returns and snapshots.
      "local function f(hp)\n    local r2_1 = hp\n    print(r2_1, r2_1 + 1)\n    local r3 = hp * 2\n    return r3\nend\n"
      "local r4 = \"hi\"\nprint(r4)\nprint(f(4))\n",
      // A table named after its field, and class methods.
      "local r0 = {}\nr0.__index = r0\nfunction r0.new(r1)\n    return setmetatable({v = r1}, r0)\nend\n"
      "function r0.Get(r1, r2)\n    return r1.v + r2\nend\nlocal r5 = {}\nlocal t = {}\nt.inventory = r5\n"
      "print(r0.new(2):Get(3), t.inventory == r5)\n",
      // Constructor keys named like a renamed register.
      "local r4 = math.pi\nprint(r4)\nr4 = math.huge\nlocal t = {r4 = r4}\nlocal u = {\n    r4 = r4,\n}\n"
      "print(t.r4, u.r4, t.r4 == u.r4)\n",
      "local game = {GetService = function(_, n)\n    return n\nend}\nlocal r4 = game:GetService(\"Players\")\n"
      "local t = {r4 = r4}\nlocal u = {\n    r4 = r4,\n}\nprint(t.r4, u.r4)\n",
      // A closure's local function value still reads the outer register.
      "local r4 = 1\nprint(r4)\nlocal cb = function()\n    local r4 = function()\n        return r4\n    end\n"
      "    return r4()\nend\nr4 = 2\nprint(r4, cb())\n",
  };
  for (const char* program : programs) {
    const text::Lines lines = splitLines(program);
    text::Lines rewritten = renameSemanticLocalsForScript(lines, "r", "Module");
    rewritten = passes::eliminateTempVars(std::move(rewritten), "r", false);
    const std::string text = joinLines(rewritten);
    const testing::ToolRun want = testing::runLuauTool("luau", "", program, scratch);
    ASSERT_EQ(want.status, 0) << want.output << "\n" << program;
    const testing::ToolRun compiled = testing::runLuauTool("luau-compile", "--null", text, scratch);
    EXPECT_EQ(compiled.status, 0) << compiled.output << "\n" << text;
    const testing::ToolRun got = testing::runLuauTool("luau", "", text, scratch);
    EXPECT_EQ(got.output, want.output) << program << "\nbecame\n" << text;
  }
  std::filesystem::remove_all(scratch);
}

}  // namespace
}  // namespace mordwyn::decompiler::naming

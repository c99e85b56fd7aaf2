// If statements as the decompiler writes them for compiled programs: guards,
// inverted guards, comparison values from two loads, elseif chains, compound
// conditions and shared else parts, checked on the text at several
// optimisation levels and by running the text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "decompiler/driver/decompile_entry.h"
#include "support/luau_tools.h"
#include "support/text_lines.h"

namespace mordwyn {
namespace {

using testing::containsInOrder;
using testing::splitLines;

namespace fs = std::filesystem;

struct ShapeCase {
  const char* name;
  const char* source;
  std::vector<std::string> lines;  // must appear in this order, as whole lines
};

TEST(IfStatements, ShapesOfCompiledPrograms) {
  if (!testing::luauToolsPresent()) GTEST_SKIP() << "no Luau tools at ../shared/tools/luau/bin: nothing to compile";
  // Which comparisons may be turned round follows from NaN. Luau defines a > b as b < a, so 5 < a
  // can be written r0 > 5, but not (a <= b) is true for a NaN operand where a > b is false, so the
  // negation has to stay. In the last case f(1) fails the inner test, f(2) passes both and
  // f(false) fails the outer one, so the shared else part is reached by both paths and also
  // skipped once.
  const std::vector<ShapeCase> cases = {
      {"a bare return guard stays on one line",
       "local function f(x)\n  if not x then return end\n  print(x)\nend\nf(1)\n",
       {"    if not r0 then return end", "    print(r0)"}},
      {"a return with a value takes three lines",
       "local function f(x)\n  if x then return 1 end\n  return 2\nend\nprint(f(1))\n",
       {"    if r0 then", "        return 1", "    end", "    return 2"}},
      {"two loads give the comparison's value, swapped loads its negation",
       "local function f(a, b)\n  local x = a < b\n  local y = not (a <= b)\n  print(x, y)\nend\nf(1, 2)\n",
       {"    local bool0 = r0 < r1", "    local bool1 = not (r0 <= r1)"}},
      {"a constant on the left of a less-than is mirrored",
       "local function f(a)\n  if 5 < a then print(a) end\nend\nf(9)\n",
       {"    if r0 > 5 then"}},
      {"an else part that returns becomes an inverted guard",
       "local function f(a)\n  if a then\n    print(1)\n  else\n    return\n  end\n  print(2)\nend\nf(true)\n",
       {"    if not r0 then return end", "    print(1)", "    print(2)"}},
      {"an elseif chain",
       "local function f(s)\n  if s == 1 then\n    print(1)\n  elseif s == 2 then\n    print(2)\n  else\n"
       "    print(3)\n  end\n  print(4)\nend\nf(1)\n",
       {"    if r0 == 1 then", "        print(1)", "    elseif r0 == 2 then", "        print(2)", "    else",
        "        print(3)", "    end", "    print(4)"}},
      {"a and b or c as one flat condition",
       "local function f(a, b, c)\n  if a and b or c then print(1) end\nend\nf(1, 2, 3)\n",
       {"    if r0 and r1 or r2 then"}},
      {"an inner if whose false jump goes past the outer else part",
       "local function f(a, b)\n  if a then\n    if b then\n      print(1)\n    end\n  else\n    print(2)\n  end\n"
       "  print(3)\nend\nf(1, 2)\n",
       {"    if r0 then", "        if r1 then", "            print(1)", "        end", "    else", "        print(2)",
        "    end", "    print(3)"}},
      {"an else part that two paths share is guarded by a flag",
       "local function f(a)\n  if a and (function() return a > 1 end)() then\n    print(1)\n  else\n    print(2)\n"
       "  end\n  print(3)\nend\nf(1)\nf(2)\nf(false)\n",
       {"    local r_else0 = true", "    if r0 then", "            print(1)", "            r_else0 = false",
        "    if r_else0 then", "        print(2)", "    end", "    print(3)"}},
  };
  // The process id keeps test processes that run at the same time out of each other's files.
  const fs::path scratch = fs::temp_directory_path() / ("mordwyn-ifshapes-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  for (const ShapeCase& c : cases) {
    const testing::ToolRun original = testing::runLuauTool("luau", "", c.source, scratch);
    ASSERT_EQ(original.status, 0) << c.name << ": " << original.output;
    for (const char* level : {"-O0", "-O1", "-O2"}) {
      // With -g0 the bytecode carries no local names, which is why the expected lines speak of r0
      // and r1 instead of the source's a and b.
      const testing::ToolRun compiled =
          testing::runLuauTool("luau-compile", std::string("--binary -g0 ") + level, c.source, scratch);
      ASSERT_EQ(compiled.status, 0) << c.name << ": " << compiled.output;
      const std::vector<std::uint8_t> bytes(compiled.output.begin(), compiled.output.end());
      decompiler::driver::clearCache();
      Result<std::string> text =
          decompiler::driver::decompileWithOptions(decompiler::request::makeDecompileRequest(bytes, {.typeSystem = "none"}).value());
      ASSERT_TRUE(text.ok()) << c.name << " " << level << ": " << text.error().message;
      // Other lines may stand between the expected ones: the flag case leaves out the inner if
      // around print(1), which shows only in the deeper indentation. A mismatch doesn't stop the
      // remaining levels and cases.
      EXPECT_TRUE(containsInOrder(splitLines(text.value()), c.lines)) << c.name << " " << level << ":\n"
                                                                       << text.value();
      // The shape must also keep what the program does.
      const testing::ToolRun rerun = testing::runLuauTool("luau", "", text.value(), scratch);
      EXPECT_EQ(rerun.output, original.output) << c.name << " " << level << ":\n" << text.value();
    }
  }
  fs::remove_all(scratch);
}

}  // namespace
}  // namespace mordwyn

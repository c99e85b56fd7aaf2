// Loops as the decompiler writes them for compiled programs: while loops with
// their condition, break guards and continue, repeat loops (also from the
// compiler's while-true form), numeric and generic for loops with their
// headers and variables, and the flag and result-variable forms of a loop
// with a second exit.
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

struct LoopCase {
  const char* name;
  std::string source;
  // The same expected lines must hold at each listed level, so a shape that depends on the
  // optimisation level lists just the levels that produce it.
  std::vector<std::string> levels;  // "-O0" etc.
  // One row passes "-g2" instead, which keeps local names in the bytecode: its header reads "for
  // step = 1, n do", where the -g0 rows show registers such as r0.
  const char* debug;                // "-g0" or "-g1"
  // Other lines may stand between two expected ones. The numeric loop row relies on this: after
  // "for i = 1, r0, 2 do" it goes straight on to "for _ = 1, r0 do" and leaves out the body and
  // end between them.
  std::vector<std::string> lines;   // must appear in this order, as whole lines
};

const std::vector<std::string> kAll = {"-O0", "-O1", "-O2"};

// The "contains" helper that -O2 inlines; its loop has a second exit.
const char* const kHas =
    "local function has(t, x)\n  for _, v in t do\n    if v == x then\n      return true\n    end\n  end\n"
    "  return false\nend\n";

TEST(LoopShapes, LoopsOfCompiledPrograms) {
  // GTEST_SKIP returns from the test at once, so neither the scratch directory nor the compiler is
  // touched on a machine without the tools.
  if (!testing::luauToolsPresent()) GTEST_SKIP() << "no Luau tools at ../shared/tools/luau/bin: nothing to compile";
  // A std::string is needed because the row below joins this helper to more source with +, which
  // two C string literals do not support.
  const std::string has = kHas;
  // Two rows share one source and differ in debug level: with -g0 the final break test becomes
  // "until r0 < 0", while with -g1 the line numbers keep "while true do" and the guard. In the
  // inlined search row the second call stores into r1, which its own loop header reads. Setting r1
  // to false before that loop would destroy the table being searched, so r_broke24 records the
  // early exit and r1 = false runs after the loop if the flag is still false.
  const std::vector<LoopCase> cases = {
      {"the first test of a while body is its condition",
       "local function f(n)\n  while n > 0 do\n    print(n)\n    n = n - 1\n  end\nend\nf(2)\n", kAll, "-g0",
       {"    while r0 > 0 do", "        print(r0)", "        r0 -= 1", "    end"}},
      {"a later test stays a break guard inside the loop",
       "local function f(n, m)\n  while n > 0 do\n    print(n)\n    n = n - 1\n    if n == m then break end\n"
       "  end\nend\nf(5, 2)\n",
       kAll, "-g0",
       {"    while r0 > 0 do", "        print(r0)", "        r0 -= 1", "        if r0 == r1 then break end", "    end"}},
      {"a break guard first in while true becomes the condition",
       "local function f(n)\n  while true do\n    if n > 3 then break end\n    print(n)\n    n = n + 1\n  end\n"
       "end\nf(1)\n",
       {"-O2"}, "-g0", {"    while not (r0 > 3) do", "        print(r0)", "        r0 += 1", "    end"}},
      {"while true with a final break test becomes repeat without line information",
       "local function f(n)\n  while true do\n    print(n)\n    n = n - 1\n    if n < 0 then break end\n  end\n"
       "end\nf(2)\n",
       {"-O1", "-O2"}, "-g0", {"    repeat", "        print(r0)", "        r0 -= 1", "    until r0 < 0"}},
      {"while true stays when the lines put the back jump above the break test",
       "local function f(n)\n  while true do\n    print(n)\n    n = n - 1\n    if n < 0 then break end\n  end\n"
       "end\nf(2)\n",
       {"-O1", "-O2"}, "-g1",
       {"    while true do", "        print(r0)", "        r0 -= 1", "        if r0 < 0 then break end", "    end"}},
      {"a guard whose then part does more before its break ends the loop body",
       "local function f(i, flag)\n  while true do\n    i = i + 1\n    if i >= 4 then\n      flag = not flag\n"
       "      break\n    end\n  end\n  return flag, i\nend\nprint(f(0, false))\n",
       kAll, "-g0",
       {"    while true do", "        r0 += 1", "        if r0 >= 4 then", "            r1 = not r1", "            break",
        "        end", "    end", "    return r1, r0"}},
      {"repeat until",
       "local function f(n)\n  repeat\n    print(n)\n    n = n - 1\n  until n < 0\nend\nf(2)\n", kAll, "-g0",
       {"    repeat", "        print(r0)", "        r0 -= 1", "    until r0 < 0"}},
      {"numeric loops: step 1 omitted, step 2 kept, an unread variable is _",
       "local function f(n)\n  for i = 1, n do print(i) end\n  for i = 1, n, 2 do print(i) end\n"
       "  for _ = 1, n do print(\"x\") end\n  for i = n, 1, -1.5 do print(i) end\nend\nf(3)\n",
       kAll, "-g0",
       {"    for i = 1, r0 do", "        print(i)", "    end", "    for i = 1, r0, 2 do", "    for _ = 1, r0 do",
        "        print(\"x\")", "    for i = r0, 1, -1.5 do"}},
      {"a debug name of the loop variable is used in the header",
       "local function f(n)\n  for step = 1, n do print(step) end\nend\nf(3)\n", {"-O0", "-O1"}, "-g2",
       {"    for step = 1, n do", "        print(step)", "    end"}},
      {"generic loops: one call value, next with its table, a parenthesised last iterator",
       "local function f(t, g)\n  for k, v in pairs(t) do print(k, v) end\n  for k, v in next, t do print(k, v) end\n"
       "  for x in (g()) do print(x) end\nend\nf(table.pack(1), function() return next end)\n",
       kAll, "-g0",
       {"    for key, value in pairs(r0) do", "        print(key, value)", "    for key, value in next, r0 do",
        "    for key in (r1()) do", "        print(key)"}},
      {"a loop variable register that a closure captures by reference elsewhere gets copies",
       "local g\nfor i = 1, 2 do\n  local j = i\n  g = function() j = j + 1 return j end\n  print(g(), j)\nend\n"
       "for w in string.gmatch(\"a b\", \"%a\") do print(w) end\n",
       {"-O2"}, "-g0",
       {"for r_loop22_0 in string.gmatch(\"a b\", \"%a\") do", "    local r4 = r_loop22_0", "    print(r4)", "end"}},
      {"a continue that the body needs",
       "local function f(n)\n  while n > 0 do\n    n = n - 1\n    if n > 1 then\n      if n == 3 then continue end\n"
       "      print(\"big\", n)\n    end\n    print(n)\n  end\nend\nf(5)\n",
       kAll, "-g0",
       {"    while r0 > 0 do", "        r0 -= 1", "        if r0 > 1 then", "            if r0 == 3 then continue end",
        "            print(\"big\", r0)", "        end", "        print(r0)", "    end"}},
      {"an inlined search: the result variable starts out false before the loop, and where the header reads "
       "the result register a broke flag is used instead",
       has + "local r = table.pack(1, 2, 3)\nlocal found = has(r, 2)\nr = has(r, 2)\nprint(found, r)\n", {"-O2"}, "-g0",
       {"local bool0 = false", "for _, value in r1 do", "    if value == 2 then", "        bool0 = true",
        "        break", "    end", "end", "local r_broke24 = false", "for _, value in r1 do", "    if value == 2 then",
        "        r1 = true", "        r_broke24 = true", "        break", "    end", "end", "if not r_broke24 then",
        "    r1 = false", "end", "print(bool0, r1)"}},
      {"an inlined search with computed results keeps a broke flag",
       "local function at(t, x)\n  for i, v in ipairs(t) do\n    if v == x then return i * 2 end\n  end\n"
       "  return #t\nend\nlocal t = table.pack(4, 5)\nprint(at(t, 5))\n",
       {"-O2"}, "-g0",
       {"local r_broke13 = false", "for index, value in ipairs(tbl0) do", "    if value == 5 then",
        "        r3 = index * 2", "        r_broke13 = true", "        break", "    end", "end", "if not r_broke13 then",
        "    r3 = #tbl0", "end"}},
  };
  // The process id keeps test processes that run at the same time out of each other's directory.
  const fs::path scratch = fs::temp_directory_path() / ("mordwyn-loopshapes-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  for (const LoopCase& c : cases) {
    for (const std::string& level : c.levels) {
      // For a row with "-g0" at level "-O1" the arguments become "--binary -g0 -O1", and the
      // tool's output is then the bytecode itself rather than a listing.
      const testing::ToolRun compiled =
          testing::runLuauTool("luau-compile", "--binary " + std::string(c.debug) + " " + level, c.source, scratch);
      // A failed assertion here ends the whole test, since there is no bytecode to go on with. The
      // tool's output is printed because on failure it may hold the compiler's message.
      ASSERT_EQ(compiled.status, 0) << c.name << ": " << compiled.output;
      // The output string is used as a byte container: the iterator range copies its full length,
      // so zero bytes inside the bytecode do not cut it short.
      const std::vector<std::uint8_t> bytes(compiled.output.begin(), compiled.output.end());
      decompiler::driver::clearCache();
      // The expected lines in the table are written for typeSystem "none" and carry no type
      // annotations.
      Result<std::string> text =
          decompiler::driver::decompileWithOptions(decompiler::request::makeDecompileRequest(bytes, {.typeSystem = "none"}).value());
      ASSERT_TRUE(text.ok()) << c.name << " " << level << ": " << text.error().message;
      EXPECT_TRUE(containsInOrder(splitLines(text.value()), c.lines)) << c.name << " " << level << ":\n"
                                                                       << text.value();
    }
  }
  fs::remove_all(scratch);
}

}  // namespace
}  // namespace mordwyn

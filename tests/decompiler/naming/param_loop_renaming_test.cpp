/*
 * Checks how function parameters and loop variables with register names get readable ones, by
 * running each step on a short Luau snippet and comparing the whole text afterwards. Parameters
 * take their names from how the body uses them, from the field they are stored in, or from the
 * signature of a function they are passed to. Loop variables take theirs from the kind of loop and
 * from their use in the body. A null expected text means the step must return false and leave the
 * snippet as it was.
 */
#include "decompiler/naming/param_loop_renaming.h"

#include <gtest/gtest.h>

#include <string>

#include "naming_test_support.h"

namespace mordwyn::decompiler::naming {
namespace {

using naming_test::linesOf;
using naming_test::textOf;

// Names must stay distinct within a function: r1.Character and r2.UserId both suggest `player`, so
// the second becomes `player2`. The one-line function reads r1.Character too, yet must stay
// untouched. Annotations, `...` and `_` keep their place in the parameter list.
TEST(RenameParamsByUsage, NamesFromUsageCallSitesAndStores) {
  struct Case {
    const char* what;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"usage", "Players.PlayerAdded:Connect(function(r3)\n    print(r3.Character)\nend)\n",
       "Players.PlayerAdded:Connect(function(player)\n    print(player.Character)\nend)\n"},
      {"usage keeps the annotation", "local function f(r3: Model)\n    print(r3.Character)\nend\n",
       "local function f(player: Model)\n    print(player.Character)\nend\n"},
      {"variadic and underscore pieces stay", "function M.new(r1, ..., _)\n    r1:Clone()\nend\n",
       "function M.new(instance, ..., _)\n    instance:Clone()\nend\n"},
      {"one-line functions are never changed", "local function f(r1, r2) return r1.Character end\n", nullptr},
      {"the field it is stored under", "local function f(r2)\n    state.owner = r2\nend\n",
       "local function f(owner)\n    state.owner = owner\nend\n"},
      {"a taken name gets a number",
       "local function f(r1, r2)\n    print(r1.Character, r2.UserId)\nend\n",
       "local function f(player, player2)\n    print(player.Character, player2.UserId)\nend\n"},
      {"nothing known", "local function f(r1)\n    print(r1)\nend\n", nullptr},
  };
  for (const Case& c : cases) {
    text::Lines lines = linesOf(c.before);
    // The signatures come from the snippet before the step edits it, so they hold the parameter
    // names as first written.
    const bool changed = renameParamsByUsage(lines, "r", buildFuncSignatures(lines));
    EXPECT_EQ(changed, c.after != nullptr) << c.what;
    EXPECT_EQ(textOf(lines), c.after != nullptr ? c.after : c.before) << c.what;
  }
  // r7 is the first argument of spawnPart, whose first parameter is `cframe`, so g's parameter
  // takes that name in its header and in the call. The same name in spawnPart does not force a
  // number, because the two functions have separate scopes.
  text::Lines calls = linesOf(
      "local function spawnPart(cframe, parent)\n"
      "end\n"
      "local function g(r7)\n"
      "    spawnPart(r7, nil)\n"
      "end\n");
  EXPECT_TRUE(renameParamsByUsage(calls, "r", buildFuncSignatures(calls)));
  EXPECT_EQ(calls[2], "local function g(cframe)");
  EXPECT_EQ(calls[3], "    spawnPart(cframe, nil)");
}

// A numeric variable takes the first of i, j and k that is free, then i2 once all three are taken
// by enclosing loops; one the body never reads becomes `_`. In generic loops the iterator picks
// the pair, `index` for ipairs and `key` for pairs, and usage can override it: with next, t[r1]
// turns `key` into `index`, and r2.UserId turns `value` into `player`. A third variable has no
// such name and stays r3.
TEST(RenameLoopVarsByUsage, NumericAndGenericLoops) {
  struct Case {
    const char* what;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"a used numeric variable", "for r7 = 1, n do\n    print(r7)\nend\n", "for i = 1, n do\n    print(i)\nend\n"},
      {"nested inside a loop using i",
       "for i = 1, 3 do\n    for r7 = 1, n do\n        print(i, r7)\n    end\nend\n",
       "for i = 1, 3 do\n    for j = 1, n do\n        print(i, j)\n    end\nend\n"},
      {"i, j and k all taken",
       "for i = 1, 3 do\n    for j = 1, 3 do\n        for k = 1, 3 do\n            for r7 = 1, n do\n                "
       "print(i, j, k, r7)\n            end\n        end\n    end\nend\n",
       "for i = 1, 3 do\n    for j = 1, 3 do\n        for k = 1, 3 do\n            for i2 = 1, n do\n                "
       "print(i, j, k, i2)\n            end\n        end\n    end\nend\n"},
      {"an unused numeric variable", "for r7 = 1, 10 do\n    print(1)\nend\n", "for _ = 1, 10 do\n    print(1)\nend\n"},
      {"pairs", "for r1, r2 in pairs(t) do\n    print(r1, r2)\nend\n",
       "for key, value in pairs(t) do\n    print(key, value)\nend\n"},
      {"pairs with a player value", "for r1, r2 in pairs(t) do\n    print(r1, r2.UserId)\nend\n",
       "for key, player in pairs(t) do\n    print(key, player.UserId)\nend\n"},
      {"ipairs", "for r1, r2 in ipairs(list) do\n    print(r1, r2)\nend\n",
       "for index, value in ipairs(list) do\n    print(index, value)\nend\n"},
      {"next used as an index", "for r1, r2 in next, t do\n    print(t[r1])\nend\n",
       "for index, value in next, t do\n    print(t[index])\nend\n"},
      {"next otherwise", "for r1, r2 in next, t do\n    print(r1)\nend\n",
       "for key, value in next, t do\n    print(key)\nend\n"},
      {"class names", "for r1, r2 in classNames do\n    print(r2)\nend\n",
       "for index, className in classNames do\n    print(className)\nend\n"},
      {"a third variable keeps its name", "for r1, r2, r3 in f() do\n    print(r3)\nend\n",
       "for key, value, r3 in f() do\n    print(r3)\nend\n"},
      {"named variables stay", "for k, v in pairs(t) do\n    print(k)\nend\n", nullptr},
  };
  for (const Case& c : cases) {
    text::Lines lines = linesOf(c.before);
    const bool changed = renameLoopVarsByUsage(lines, "r");
    EXPECT_EQ(changed, c.after != nullptr) << c.what;
    EXPECT_EQ(textOf(lines), c.after != nullptr ? c.after : c.before) << c.what;
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::naming

#include <gtest/gtest.h>

#include "decompiler/naming/rename_locals.h"
#include "decompiler/text/rhs_names.h"
#include "support/pass_text.h"

namespace mordwyn::decompiler::naming {
namespace {

using testing::joinLines;
using testing::splitLines;

text::ClosureDebugHint fnHint(const char* reg, const char* name, bool native = false) {
  return text::ClosureDebugHint{reg, name, native, true};
}
text::ClosureDebugHint valueHint(const char* reg, const char* name) { return text::ClosureDebugHint{reg, name, false, false}; }

std::string nested(const char* text, const text::ClosureDebugHints& hints, bool anyDebugName = true,
                   const text::TextSet& reserved = {}) {
  return joinLines(renameLocals(splitLines(text), "r", "", reserved, true, hints, anyDebugName));
}

std::string script(const char* text, const char* scriptName = "") {
  RenameLocalsOptions options;
  options.prefix = "r";
  options.scriptName = scriptName;
  return joinLines(renameLocals(splitLines(text), options));
}

struct NestedCase {
  const char* in;
  text::ClosureDebugHints hints;
  const char* want;  // nullptr: unchanged
};

TEST(RenameLocalsNested, Cases) {
  const NestedCase cases[] = {
      // A local function without a debug name becomes an anonymous function in a local.
      {"local function r3(x) return x end\nr3(1)\n", {fnHint("r3", "")},
       "local r3 = function(x) return x end\nr3(1)\n"},
      // ... unless it calls itself, on any line (the header and closing line included).
      {"local function r3(x)\n    return r3(x)\nend\n", {fnHint("r3", "")}, nullptr},
      {"local function r3(x)\n    return x\nend, r3\n", {fnHint("r3", "")}, nullptr},
      {"local function r3(x) return r3(x) end\n", {fnHint("r3", "")}, nullptr},
      // ... or is native.
      {"local function r3(x) return x end\n", {fnHint("r3", "", true)}, nullptr},
      {"@native local function r3(x) return x end\n", {fnHint("r3", "")}, nullptr},
      // A named hint keeps the local function and takes the name.
      {"local function r3(x)\n    return r3(x)\nend\nprint(r3)\n", {fnHint("r3", "helper")},
       "local function helper(x)\n    return helper(x)\nend\nprint(helper)\n"},
      {"local function r3(x)\nend\n", {fnHint("r3", "helper", true)}, "@native local function helper(x)\nend\n"},
      // A function value with a debug name becomes a local function.
      {"local r4 = function(self)\n    print(self)\nend\nr4()\n", {fnHint("r4", "onTouched")},
       "local function onTouched(self)\n    print(self)\nend\nonTouched()\n"},
      {"local r4 = function(self)\nend\n", {fnHint("r4", "onTouched", true)},
       "@native local function onTouched(self)\nend\n"},
      // A bare declaration filled by one function becomes a declaration and a function statement.
      {"local r2\nr2 = function()\n    print(1)\nend\nr2()\n", {fnHint("r2", "update")},
       "local update\nfunction update()\n    print(1)\nend\nupdate()\n"},
      // Value hints name plain locals.
      {"local r5 = f()\nprint(r5)\n", {valueHint("r5", "count")}, "local count = f()\nprint(count)\n"},
      // A later value with the same hint name is the same variable; another name splits it.
      {"local r5 = f()\nprint(r5)\nr5 = g()\nprint(r5)\n", {valueHint("r5", "count"), valueHint("r5", "count")},
       "local count = f()\nprint(count)\ncount = g()\nprint(count)\n"},
      {"local r5 = f()\nprint(r5)\nr5 = g()\nprint(r5)\n", {valueHint("r5", "count"), valueHint("r5", "total")},
       "local count = f()\nprint(count)\nlocal total = g()\nprint(total)\n"},
      // Hints with unusable names are not names.
      {"local r5 = f()\nprint(r5)\n", {valueHint("r5", "end")}, nullptr},
      {"local r5 = f()\nprint(r5)\n", {valueHint("r5", "r7")}, nullptr},
      // Lists and plain assignments without a hint are never candidates.
      {"local r1, r2 = f()\nprint(r1, r2)\n", {valueHint("r1", "a")}, nullptr},
      {"local r1, r2\nprint(r1, r2)\n", {valueHint("r1", "a")}, nullptr},
      {"local r4 = 1\nprint(r4)\nr4 = g()\nprint(r4)\n", {}, nullptr},
      // A redeclaration at the same level that reads the old value aborts.
      {"local r5 = f()\nlocal r5 = r5.Parent\nprint(r5)\n", {valueHint("r5", "part")}, nullptr},
      // A function body in the lines is a child's: its locals are other
      // variables than the hinted registers of the same names, and its free
      // uses are this function's.
      {"local r2 = function()\n    local r5 = {}\n    return r5\nend\nlocal r5 = g()\nprint(r5, r2)\n",
       {valueHint("r5", "count")},
       "local r2 = function()\n    local r5 = {}\n    return r5\nend\nlocal count = g()\nprint(count, r2)\n"},
      {"local r5 = g()\nlocal r2 = function()\n    local function r6()\n    end\n    return r5\nend\n",
       {valueHint("r5", "count"), fnHint("r6", "helper")},
       "local count = g()\nlocal r2 = function()\n    local function r6()\n    end\n    return count\nend\n"},
  };
  for (const NestedCase& c : cases) EXPECT_EQ(nested(c.in, c.hints), c.want != nullptr ? c.want : c.in) << c.in;
  // Without any debug name in the bytecode, local functions stay as they are.
  EXPECT_EQ(nested("local function r3(x) return x end\n", {fnHint("r3", "")}, false),
            "local function r3(x) return x end\n");
}

TEST(RenameLocalsNested, UniqueNames) {
  // A reserved name, a name used in the lines, and a name still in force get numbers.
  const text::TextSet reserved{"count"};
  EXPECT_EQ(nested("local r5 = f()\nprint(r5)\n", {valueHint("r5", "count")}, true, reserved),
            "local count2 = f()\nprint(count2)\n");
  EXPECT_EQ(nested("local r5 = f()\nprint(r5, count)\n", {valueHint("r5", "count")}),
            "local count2 = f()\nprint(count2, count)\n");
  EXPECT_EQ(nested("local r5 = f()\ndo\n    local r6 = g()\n    print(r5, r6)\nend\n",
                   {valueHint("r5", "count"), valueHint("r6", "count")}),
            "local count = f()\ndo\n    local count2 = g()\n    print(count, count2)\nend\n");
  // The name equal to the prefix takes an underscore before its number.
  EXPECT_EQ(nested("local r5 = f()\nprint(r5, r)\n", {valueHint("r5", "r")}), "local r_2 = f()\nprint(r_2, r)\n");
}

struct ScriptCase {
  const char* in;
  const char* want;  // nullptr: unchanged
};

TEST(RenameLocalsScript, NamesFromValues) {
  const ScriptCase cases[] = {
      {"local r1 = game:GetService(\"Players\")\nprint(r1)\n",
       "local Players = game:GetService(\"Players\")\nprint(Players)\n"},
      // A new service in the same register splits the variable.
      {"local r1 = game:GetService(\"Players\")\nprint(r1)\nr1 = game:GetService(\"Lighting\")\nprint(r1)\n",
       "local Players = game:GetService(\"Players\")\nprint(Players)\nlocal Lighting = game:GetService(\"Lighting\")\n"
       "print(Lighting)\n"},
      {"local r5 = Instance.new(\"Model\")\nprint(r5)\nr5 = Instance.new(\"Part\")\nprint(r5)\n",
       "local model = Instance.new(\"Model\")\nprint(model)\nlocal part = Instance.new(\"Part\")\nprint(part)\n"},
      // Arithmetic on the old value is no new variable.
      {"local r5 = 0\nprint(r5)\nr5 = r5 + 1\nprint(r5)\n", nullptr},
      // Siblings share a name; a nested one gets a number; a name used in the script too.
      {"do\n    local r1 = Instance.new(\"Part\")\n    print(r1)\nend\ndo\n    local r1 = Instance.new(\"Part\")\n    print(r1)\nend\n",
       "do\n    local part = Instance.new(\"Part\")\n    print(part)\nend\ndo\n    local part = Instance.new(\"Part\")\n    print(part)\nend\n"},
      {"local r1 = Instance.new(\"Part\")\ndo\n    local r2 = Instance.new(\"Part\")\n    print(r1, r2)\nend\n",
       "local part = Instance.new(\"Part\")\ndo\n    local part2 = Instance.new(\"Part\")\n    print(part, part2)\nend\n"},
      {"local part = 1\nlocal r1 = Instance.new(\"Part\")\nprint(r1)\n",
       "local part = 1\nlocal part2 = Instance.new(\"Part\")\nprint(part2)\n"},
      // Inferred names that are reserved words or look generated are dropped.
      {"local r1 = game:GetService(\"then\")\nprint(r1)\n", nullptr},
      {"local r1 = workspace.r7\nprint(r1)\n", nullptr},
      // Uses inside a redeclaration, a loop variable or a parameter of the same name stay.
      {"local r1 = math.pi\nfor r1 = 1, 2 do\n    print(r1)\nend\nf(function(r1)\n    print(r1)\nend)\ndo\n    local r1 = 2\n    print(r1)\nend\nprint(r1)\n",
       "local pi = math.pi\nfor r1 = 1, 2 do\n    print(r1)\nend\nf(function(r1)\n    print(r1)\nend)\ndo\n    local r1 = 2\n    print(r1)\nend\nprint(pi)\n"},
      // A loop variable whose header reads the variable, or a multiple assignment, aborts.
      {"local r1 = math.pi\nfor r1 = r1, 2 do\nend\n", nullptr},
      // A header over several lines: the loop variable holds from the line
      // after its last one, and its later lines read the outer variable.
      {"local r2 = math.abs\nlocal function r3()\n    for r2 = 1, #{\n        10,\n        20,\n    } do\n"
       "        print(r2)\n    end\nend\nprint(r2)\n",
       "local abs = math.abs\nlocal function r3()\n    for r2 = 1, #{\n        10,\n        20,\n    } do\n"
       "        print(r2)\n    end\nend\nprint(abs)\n"},
      {"local r1 = math.pi\nfor r1, r2 in f(function()\n    return 1\nend) do\n    print(r1)\nend\nprint(r1)\n",
       "local pi = math.pi\nfor r1, r2 in f(function()\n    return 1\nend) do\n    print(r1)\nend\nprint(pi)\n"},
      {"local r1 = math.pi\nfor r1 = 1, #{\n    r1,\n} do\n    print(r1)\nend\n", nullptr},
      {"local r1 = math.pi\nr1, r2 = f()\nprint(r1)\n", nullptr},
      // A local is not in scope in its own initialiser: a deeper redeclaration's
      // function literal reads the outer variable; at the same depth it aborts.
      {"local r1 = math.pi\ndo\n    local r1 = function(x)\n        return x + r1\n    end\n    print(r1(1))\nend\nprint(r1)\n",
       "local pi = math.pi\ndo\n    local r1 = function(x)\n        return x + pi\n    end\n    print(r1(1))\nend\nprint(pi)\n"},
      {"local r1 = math.pi\nprint(r1)\nlocal r1 = function(x)\n    return x + r1\nend\nprint(r1(1))\n", nullptr},
      // ... but its own parameter of the same name is not the outer variable.
      {"local r1 = math.pi\ndo\n    local r1 = function(r1)\n        return r1 + 1\n    end\n    print(r1(1))\nend\nprint(r1)\n",
       "local pi = math.pi\ndo\n    local r1 = function(r1)\n        return r1 + 1\n    end\n    print(r1(1))\nend\nprint(pi)\n"},
      {"local r1 = math.pi\nprint(r1)\nlocal r1 = function(r1)\n    return r1 + 1\nend\nprint(r1(1))\n",
       "local pi = math.pi\nprint(pi)\nlocal r1 = function(r1)\n    return r1 + 1\nend\nprint(r1(1))\n"},
      // A function on one line whose parameter has the name aborts.
      {"local r1 = math.pi\nf(function(r1) return r1 end)\nprint(r1)\n", nullptr},
      // ... and claims no line below: a continuation line reads the outer variable.
      {"local r1 = math.pi\nf(function(r1) end,\n    r1)\nprint(r1)\n",
       "local pi = math.pi\nf(function(r1) end,\n    pi)\nprint(pi)\n"},
  };
  for (const ScriptCase& c : cases) EXPECT_EQ(script(c.in), c.want != nullptr ? c.want : c.in) << c.in;
}

TEST(RenameLocalsScript, ScriptRules) {
  const ScriptCase cases[] = {
      {"local r0, r1 = pcall(function()\n    return UserSettings():IsUserFeatureEnabled(\"BetaUi\")\nend)\n"
       "local r2 = r0 and r1\nprint(r2)\n",
       "local r0, r1 = pcall(function()\n    return UserSettings():IsUserFeatureEnabled(\"BetaUi\")\nend)\n"
       "local FFlagBetaUi = r0 and r1\nprint(FFlagBetaUi)\n"},
      // The flag test must name the pcall's own results, at its depth.
      {"local r0, r1 = pcall(function()\n    return UserSettings():IsUserFeatureEnabled(\"BetaUi\")\nend)\n"
       "local r2 = r1 and r0\nprint(r2)\n",
       nullptr},
      {"local r3 = nil\nr3 = coroutine.create(f)\ncoroutine.resume(r3)\n",
       "local co = nil\nco = coroutine.create(f)\ncoroutine.resume(co)\n"},
      {"local r5 = {}\nt.inventory = r5\nprint(r5)\n", "local inventory = {}\nt.inventory = inventory\nprint(inventory)\n"},
      {"local r5 = {}\nt.a = r5\nt.b = r5\n", nullptr},
  };
  for (const ScriptCase& c : cases) EXPECT_EQ(script(c.in), c.want != nullptr ? c.want : c.in) << c.in;
}

// The request cleans the script's name once; renaming takes it as it comes.
TEST(RenameLocalsScript, ModuleTableTakesTheScriptName) {
  const char* module = "local r0 = {}\nfunction r0.f()\n    return 1\nend\nreturn r0\n";
  EXPECT_EQ(script(module, text::sanitizeScriptName("My Module").c_str()),
            "local My_Module = {}\nfunction My_Module.f()\n    return 1\nend\nreturn My_Module\n");
  EXPECT_EQ(script(module, ""), module);
  EXPECT_EQ(script(module, text::sanitizeScriptName("end").c_str()), module);
  // Through a constructor call above `return {}`.
  EXPECT_EQ(script("local r2 = {}\nr2.new(1)\nreturn {}\n", "Shop"), "local Shop = {}\nShop.new(1)\nreturn {}\n");
}

TEST(RenameLocalsScript, ClassMethodsAtTheEnd) {
  EXPECT_EQ(script("local r0 = {}\nr0.__index = r0\nfunction r0.Buy(r1, item)\n    r1.Coins -= item\nend\nreturn r0\n",
                   "Shop"),
            "local Shop = {}\nShop.__index = Shop\nfunction Shop:Buy(item)\n    self.Coins -= item\nend\nreturn Shop\n");
}

TEST(RenameLocalsScript, NoSplitOnARecursiveFunctionValue) {
  // Splitting would leave the recursive call on the old variable.
  const char* text =
      "local r0 = math.pi\nprint(r0)\nr0 = function(r1)\n    if r1 <= 1 then\n        return 1\n    end\n"
      "    return r1 * r0(r1 - 1)\nend\nprint(r0(5))\n";
  EXPECT_EQ(script(text), text);
}

TEST(RenameLocalsScript, MarkerLinesAndEmptyInput) {
  const std::string gap(text::lineGapSentinel);
  RenameLocalsOptions options;
  options.prefix = "r";
  const text::Lines lines{"local r1 = math.pi", gap, "print(r1)"};
  EXPECT_EQ(renameLocals(lines, options), (text::Lines{"local pi = math.pi", gap, "print(pi)"}));
  EXPECT_EQ(renameLocals(text::Lines{}, options), text::Lines{});
}

}  // namespace
}  // namespace mordwyn::decompiler::naming

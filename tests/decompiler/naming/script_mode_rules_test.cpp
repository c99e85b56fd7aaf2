/*
 * Checks four text rules on small Luau scripts: finding the register a module returns, matching a
 * constructor call, naming a table after the field that holds it, and turning dot functions into
 * methods. The first three only answer questions about lines, and report no match as -1 or an
 * empty name. The last rewrites a LineDocument in place, so its tests go through convert and
 * compare whole texts, where a refusal is an unchanged script.
 */
#include <gtest/gtest.h>

#include "decompiler/passes/line_helpers.h"
#include "decompiler/naming/script_mode_rules.h"
#include "support/pass_text.h"

namespace mordwyn::decompiler::naming {
namespace {

using testing::joinLines;
using testing::splitLines;

// A register returned alone or through its constructor gives the line of the return. A bare
// constructor call followed by a return of {} or nil gives the line of the call instead:
// "r5.new(x)", a blank line, "return nil" answers 0, not 2. Indented statements do not count,
// since they may belong to a function or block.
TEST(FindModuleReturn, Cases) {
  struct Case {
    const char* text;
    std::ptrdiff_t line;
    const char* reg;
  };
  const Case cases[] = {
      {"local r3 = {}\nreturn r3\n", 1, "r3"},
      {"local r3 = {}\nreturn r3\n\n   \n", 1, "r3"},
      {"function f()\n    return r3\nend\n", -1, ""},
      {"local r0 = 1\n    return r3\n", -1, ""},
      {"return r3, r4\n", -1, ""},
      {"returnr3\n", -1, ""},
      {"return r0.new(1, f(2))\n", 0, "r0"},
      {"return r0:new()\n", 0, "r0"},
      {"r5.new(x)\nreturn {}\n", 0, "r5"},
      {"r5.new(x)\n\nreturn nil\n", 0, "r5"},
      {"    r5.new(x)\nreturn nil\n", -1, ""},
      {"r5.other(x)\nreturn {}\n", -1, ""},
      {"return count\n", -1, ""},
      // Comments hold no statement.
      {"local r3 = {}\nreturn r3\n-- the module\n", 1, "r3"},
      {"r5.new(x)\n    -- made\nreturn nil\n", 0, "r5"},
      {"", -1, ""},
  };
  for (const Case& c : cases) {
    const ModuleReturn got = findModuleReturn(text::LineDocument(splitLines(c.text)), "r");
    EXPECT_EQ(got.line, c.line) << c.text;
    EXPECT_EQ(got.reg, c.reg) << c.text;
  }
  // Nor do gap markers.
  const std::string gap(text::lineGapSentinel);
  // The markers stand both between the call and the return and after the return, so the search has
  // to skip them in both places.
  const ModuleReturn marked = findModuleReturn(text::LineDocument({"r5.new(x)", gap, "return {}", gap}), "r");
  EXPECT_EQ(marked.line, 0);
  EXPECT_EQ(marked.reg, "r5");
}

// The parenthesis that balances the first one must end the text. In r0.new(1)(2) the depth is back
// at zero after the 1, with text left over. A quoted ")" closes the call too early in the same
// way, and a quoted "(" leaves it open.
TEST(MatchConstructorCall, Cases) {
  struct Case {
    const char* text;
    const char* reg;
  };
  const Case cases[] = {
      {"r0.new(1, f(2))", "r0"},
      {"r12:new()", "r12"},
      {"r0.new(1)(2)", ""},
      {"r0.other(1)", ""},
      {"r0.new(1", ""},
      {"x.new(1)", ""},
      {".new(1)", ""},
      // Parentheses in strings count like any other.
      {"r0.new(\")\")", ""},
      {"r0.new(\"(\")", ""},
  };
  for (const Case& c : cases) {
    const ConstructorCall got = matchConstructorCall(c.text, "r");
    // An empty expected register stands for no match, so one column checks both fields, and a
    // failed match has to leave reg empty.
    EXPECT_EQ(got.matched, *c.reg != '\0') << c.text;
    EXPECT_EQ(got.reg, c.reg) << c.text;
  }
}

// Field names are compared after their leading capitals are lowered: a and A agree on "a", while a
// and b conflict and give nothing. The register must be the whole value, so r55 and r5 + 1 do not
// count, and neither do fields that are keywords, register names or __index.
TEST(InferTableFieldAlias, Cases) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"t.inventory = r5\nlocal x = {Inventory = r5}\n", "inventory"},
      {"t.a = r5\nt.b = r5\n", ""},
      {"t.UIList = r5 -- kept\n", "uiList"},
      {"local t = {\n    Items = r5,\n}\n", "items"},
      {"Items = r5,\n", ""},               // an entry line must be indented
      {"    Items = r5\n", ""},             // and end with a comma
      {"t.__index = r5\n", ""},
      {"t.r7 = r5\n", ""},
      {"t.end = r5\n", ""},
      {"t.k = r5 + 1\n", ""},
      {"t.k = r55\n", ""},
      {"f(k = r5)\n", ""},
      {"t.k == r5\n", ""},
      {"a, Score = r5, 1\n", "score"},
      {"{a = r5, b = r5}\n", ""},
      {"{a = r5, A = r5}\n", "a"},
  };
  for (const Case& c : cases) {
    const text::Lines lines = splitLines(c.text);
    EXPECT_EQ(inferTableFieldAlias(lines, 0, lines.size(), "r5", "r"), c.want) << c.text;
  }
  const text::Lines lines = splitLines("t.a = r5\nt.b = r5\n");
  // The range excludes its end, so 1 to 2 reads the second line alone and the conflict with t.a is
  // gone.
  EXPECT_EQ(inferTableFieldAlias(lines, 1, 2, "r5", "r"), "b");
  // An end past the last line is cut back to the document's size.
  EXPECT_EQ(inferTableFieldAlias(lines, 1, 99, "r5", "r"), "b");
}

text::Lines convert(const char* text) {
  text::LineDocument document(splitLines(text), "r");
  // The flag is worked out from the lines before any conversion, so it tells whether the script
  // itself used self, not whether the pass has written it.
  convertClassMethods(document, passes::collectReserved(document.lines(), "r").contains("self"));
  return document.take();
}

// The receiver leaves the parameter list together with its type annotation, the dot becomes a
// colon, and reads of the receiver become self. Code inside an inner scope that declares r0 again
// keeps r0, and the rename resumes after that scope's end, as in the final print(self). An unused
// "_" converts without any object use in the body.
TEST(ConvertClassMethods, ConvertsReceiversUsedAsObjects) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"Shop.__index = Shop\n"
       "function Shop.Buy(r0, item)\n"
       "    r0.Coins -= item.Price\n"
       "    r0:Save(r0)\n"
       "end\n",
       "Shop.__index = Shop\n"
       "function Shop:Buy(item)\n"
       "    self.Coins -= item.Price\n"
       "    self:Save(self)\n"
       "end\n"},
      {"Shop.__index = Shop\nfunction Shop.Reset(_)\nend\n", "Shop.__index = Shop\nfunction Shop:Reset()\nend\n"},
      {"Shop.__index = Shop\n@native function Shop.Tick(r0: Shop, dt: number)\n    r0.t += dt\nend\n",
       "Shop.__index = Shop\n@native function Shop:Tick(dt: number)\n    self.t += dt\nend\n"},
      // Redeclarations and parameters of the same name keep their own uses.
      {"Shop.__index = Shop\n"
       "function Shop.Each(r0, f)\n"
       "    r0.n = 1\n"
       "    f(function(r0)\n"
       "        return r0.x\n"
       "    end)\n"
       "    for r0 = 1, 3 do\n"
       "        print(r0)\n"
       "    end\n"
       "    do\n"
       "        local r0 = 5\n"
       "        print(r0)\n"
       "    end\n"
       "    print(r0)\n"
       "end\n",
       "Shop.__index = Shop\n"
       "function Shop:Each(f)\n"
       "    self.n = 1\n"
       "    f(function(r0)\n"
       "        return r0.x\n"
       "    end)\n"
       "    for r0 = 1, 3 do\n"
       "        print(r0)\n"
       "    end\n"
       "    do\n"
       "        local r0 = 5\n"
       "        print(r0)\n"
       "    end\n"
       "    print(self)\n"
       "end\n"},
      // A function closed on its line claims no line below: a continuation line reads the receiver.
      {"Shop.__index = Shop\n"
       "function Shop.Each(r0, f)\n"
       "    r0.n = 1\n"
       "    f(function(r0) end,\n"
       "        r0)\n"
       "end\n",
       "Shop.__index = Shop\n"
       "function Shop:Each(f)\n"
       "    self.n = 1\n"
       "    f(function(r0) end,\n"
       "        self)\n"
       "end\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(joinLines(convert(c.in)), c.want) << c.in;
}

// Input and expected text are the same string, so a half-done conversion, such as a new header
// over an old body, fails as well.
TEST(ConvertClassMethods, Refusals) {
  // In "local r0 = r0.x" the left r0 is a new local and the right one is still the receiver, so
  // one choice for the whole line would be wrong for one of them. The loop header and the one-line
  // function mix two meanings of r0 in the same way.
  const char* cases[] = {
      // The receiver is reassigned.
      "Shop.__index = Shop\nfunction Shop.Buy(r0, item)\n    r0.x = 1\n    r0 = nil\nend\n",
      "Shop.__index = Shop\nfunction Shop.Buy(r0, item)\n    r0.x = 1\n    r0, item = 1, 2\nend\n",
      // The script already uses self.
      "Shop.__index = Shop\nfunction Shop.Buy(r0)\n    r0.x = 1\nend\nlocal self = 1\n",
      // Constructors, non-classes, empty parameter lists, plain receivers.
      "Shop.__index = Shop\nfunction Shop.new(r0)\n    r0.x = 1\nend\n",
      "Shop.__index = Other\nfunction Shop.Buy(r0)\n    r0.x = 1\nend\n",
      "Shop.__index = Shop\nfunction Shop.Buy()\n    print(1)\nend\n",
      "Shop.__index = Shop\nfunction Shop.Buy(shop)\n    shop.x = 1\nend\n",
      // The receiver is never used as an object.
      "Shop.__index = Shop\nfunction Shop.Buy(r0)\n    print(r0)\nend\n",
      // A redeclaration that reads the receiver.
      "Shop.__index = Shop\nfunction Shop.Buy(r0)\n    local r0 = r0.x\n    r0.y = 1\nend\n",
      "Shop.__index = Shop\nfunction Shop.Buy(r0)\n    for r0 = r0.a, 3 do\n    end\n    r0.y = 1\nend\n",
      // Indented definitions are not class functions of the script.
      "Shop.__index = Shop\ndo\n    function Shop.Buy(r0)\n        r0.x = 1\n    end\nend\n",
      // A redeclaration whose initialiser reads the receiver on a continuation line.
      "Shop.__index = Shop\nfunction Shop.Buy(r0)\n    r0.x = 1\n    local r0 = f(\n        r0\n    )\nend\n",
      // A function on one line whose own parameter has the receiver's name.
      "Shop.__index = Shop\nfunction Shop.Each(r0, f)\n    r0.n = 1\n    f(function(r0) return r0.x end)\nend\n",
      // A "_" receiver whose body reads "_".
      "Shop.__index = Shop\nfunction Shop.Buy(_)\n    print(_)\nend\n",
  };
  for (const char* c : cases) EXPECT_EQ(joinLines(convert(c)), c) << c;
}

}  // namespace
}  // namespace mordwyn::decompiler::naming

/*
 * Follows the renaming of registers by type through its stages: collecting bindings with their
 * types, turning a type into a name prefix, finding a free number under that prefix, and rewriting
 * the whole text. Most tests are tables of small scripts with the exact text expected, so the
 * numbers in them depend on the order of declarations and on the names visible at each one. One
 * test also runs the scripts before and after the rename and compares what they print. The last
 * tests hold ReachTree, the search structure of the binding lookup, to a plain backward scan.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "decompiler/naming/reach_tree.h"
#include "decompiler/naming/typed_reg_bindings.h"
#include "decompiler/naming/typed_reg_naming.h"
#include "decompiler/text/line_model.h"
#include "decompiler/types/roblox_type_system.h"
#include "naming_test_support.h"

namespace mordwyn::decompiler::naming {
namespace {

using naming_test::linesOf;
using naming_test::textOf;

types::InferredType t(types::TypeKind k, bool optional = false, std::string name = {}) { return {k, optional, std::move(name)}; }

// The declaring line is part of the key because one name can be bound several times. The result
// points into the given list, so the bindings must outlive it; null means there is no such
// binding.
const TypedRegBinding* find(const TypedRegBindings& b, std::string_view name, std::size_t line) {
  for (const TypedRegBinding& x : b.list)
    if (x.name == name && x.declLine == line) return &x;
  return nullptr;
}

TEST(TypedRegBindings, DeclarationsAssignmentsAndTypes) {
  // The number after each line is its zero-based index, which the lookups below use as the
  // declaring line. Inserting a line shifts all the indexes after it.
  const text::Lines lines = linesOf(
      "local r5 = 0\n"                          // 0
      "r5 += 1\n"                               // 1
      "local r6 = \"\"\n"                       // 2
      "r6 ..= x\n"                              // 3
      "local r7\n"                              // 4
      "r7 = {}\n"                               // 5
      "local r8 = 1\n"                          // 6
      "r1, r8 = f()\n"                          // 7
      "local function r9(r2: number, r3, ...)\n"  // 8
      "    for r10 = 1, 3 do\n"                 // 9
      "        for k, v in pairs(r3) do\n"      // 10
      "        end\n"                           // 11
      "    end\n"                               // 12
      "end\n"                                   // 13
      "local a, b: string = 1, 2\n"             // 14
      "local r11: Part?\n"                      // 15
      "r11 = 5\n"                               // 16
      "local t = {\n"                           // 17
      "    r12 = 1,\n"                          // 18
      "    local r13 = 2\n"                     // 19
      "}\n"                                     // 20
      "local f = function(r14: number) return r14 end\n"  // 21
      "\tlocal r15 = 1\n"                       // 22
      "for r16: number = 1, 3 do\n"            // 23
      "end\n");                                 // 24
  // No detector is passed, so the types come from literals, annotations and assignments alone.
  // Names outside the "r" prefix, such as v and b, are bound as well.
  const TypedRegBindings b = collectTypedRegBindings(text::LineDocument(lines, "r"), nullptr);
  auto typeOf = [&](std::string_view name, std::size_t line) {
    const TypedRegBinding* x = find(b, name, line);
    // A missing binding returns a type named "missing", so it cannot pass for a real binding whose
    // type is None.
    return x == nullptr ? t(types::TypeKind::None, false, "missing") : b.types[x->id];
  };
  EXPECT_EQ(typeOf("r5", 0), t(types::TypeKind::Number));
  ASSERT_NE(find(b, "r5", 0), nullptr);
  ASSERT_EQ(find(b, "r5", 0)->assigns.size(), 1u);
  // A compound assignment is stored as the full expression it stands for. The brackets keep a
  // right side of several terms together, as r5 * (a + b) would need.
  EXPECT_EQ(find(b, "r5", 0)->assigns[0].rhs, "r5 + (1)");
  EXPECT_EQ(typeOf("r6", 2), t(types::TypeKind::String));
  // r7 starts without a value and later receives a table, so its type is an optional table.
  EXPECT_EQ(typeOf("r7", 4), t(types::TypeKind::Table, true));
  EXPECT_EQ(typeOf("r8", 6), t(types::TypeKind::Any));
  EXPECT_TRUE(find(b, "r8", 6)->hasUnknownAssign);
  EXPECT_EQ(typeOf("r9", 8), t(types::TypeKind::Function));
  EXPECT_TRUE(find(b, "r9", 8)->isLocalFunc);
  EXPECT_EQ(typeOf("r2", 8), t(types::TypeKind::Number));
  EXPECT_TRUE(find(b, "r2", 8)->isParam);
  EXPECT_EQ(find(b, "r2", 8)->scopeStart, 9u);
  EXPECT_EQ(find(b, "r2", 8)->scopeEnd, 13u);
  EXPECT_EQ(find(b, "r2", 8)->indent, 4);
  EXPECT_EQ(typeOf("r3", 8), t(types::TypeKind::Any));
  EXPECT_EQ(typeOf("r10", 9), t(types::TypeKind::Number));
  // The loop variable has a known type and is still marked shadowOnly. The rename cases below show
  // loop variables keeping their names while hiding an outer register inside the loop.
  EXPECT_TRUE(find(b, "r10", 9)->shadowOnly);
  EXPECT_EQ(typeOf("v", 10), t(types::TypeKind::Any));
  EXPECT_TRUE(find(b, "a", 14)->shadowOnly);
  // The annotation decides the type, although the value written for b is the number 2.
  EXPECT_EQ(typeOf("b", 14), t(types::TypeKind::String));
  // The question mark makes the named type optional, and assigning 5 on the next line does not
  // change it.
  EXPECT_EQ(typeOf("r11", 15), t(types::TypeKind::Named, true, "Part"));
  EXPECT_TRUE(find(b, "r11", 15)->bare);
  // A local line inside a table constructor binds nothing, and neither does the parameter of a
  // function literal that opens and closes on one line.
  EXPECT_EQ(find(b, "r13", 19), nullptr);
  EXPECT_EQ(find(b, "r14", 21), nullptr);
  ASSERT_NE(find(b, "r15", 22), nullptr);
  // A leading tab adds nothing to the indent; r15 counts as standing at column 0.
  EXPECT_EQ(find(b, "r15", 22)->indent, 0);
  // An annotated loop variable binds like any other.
  ASSERT_NE(find(b, "r16", 23), nullptr);
  EXPECT_TRUE(find(b, "r16", 23)->shadowOnly);
  EXPECT_EQ(find(b, "r16", 23)->scopeStart, 24u);

  // With an empty register prefix nothing is collected, not even names that need no prefix to be
  // bound.
  EXPECT_TRUE(collectTypedRegBindings(text::LineDocument(lines, ""), nullptr).list.empty());
}

TEST(TypedRegNaming, TypePrefixes) {
  struct Case {
    types::InferredType type;
    std::string want;
  };
  // An empty prefix means the type gives no name, as for Nil, Any and None, or for "a-b", which is
  // no identifier. A dotted name uses its last part, so Enum.KeyCode gives keyCode. A leading run
  // of capitals is lowered up to the word that follows it: UIListLayout becomes uiListLayout, not
  // uIListLayout.
  const std::vector<Case> cases = {
      {t(types::TypeKind::Boolean), "bool"},           {t(types::TypeKind::Number), "num"},
      {t(types::TypeKind::String), "str"},             {t(types::TypeKind::Table, true), "tbl"},
      {t(types::TypeKind::Function), "func"},          {t(types::TypeKind::Thread), "thread"},
      {t(types::TypeKind::Vector), "vec"},             {t(types::TypeKind::Nil), ""},
      {t(types::TypeKind::Any), ""},                   {t(types::TypeKind::None), ""},
      {t(types::TypeKind::Named, false, "Part"), "part"},
      {t(types::TypeKind::Named, false, "BasePart"), "basePart"},
      {t(types::TypeKind::Named, false, "UIListLayout"), "uiListLayout"},
      {t(types::TypeKind::Named, false, "Enum.KeyCode"), "keyCode"},
      {t(types::TypeKind::Named, false, "Enum."), "enum"},
      {t(types::TypeKind::Named, false, "EnumItem"), "enum"},
      {t(types::TypeKind::Named, false, "Vector3"), "vec"},
      {t(types::TypeKind::Named, false, "CFrame"), "cframe"},
      {t(types::TypeKind::Named, false, "UDim2"), "udim"},
      {t(types::TypeKind::Named, false, "BrickColor"), "color"},
      {t(types::TypeKind::Named, false, "buffer"), "buf"},
      {t(types::TypeKind::Named, false, "Region3int16"), "region"},
      {t(types::TypeKind::Named, false, "RBXScriptConnection"), "conn"},
      {t(types::TypeKind::Named, false, "RBXScriptSignal"), "signal"},
      {t(types::TypeKind::Named, false, ""), ""},
      {t(types::TypeKind::Named, false, "a-b"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(typeNamePrefix(c.type), c.want) << c.type.name;
}

TEST(TypedRegNaming, AllocatedNamesAvoidTakenAndRegisterNames) {
  const text::LineDocument lines(linesOf(
      "local num0 = 1\n"
      "function f(num1)\n"
      "    for num2 = 1, 2 do\n"
      "        local r5 = 0\n"
      "        print(num3)\n"
      "    end\n"
      "end\n"));
  EXPECT_EQ(allocTypedRegName("num", lines, 3, 5, 8, false, "r"), "num4");
  // A prefix ending in a digit gets an underscore, since "part20" would read as number 20 under
  // "part".
  EXPECT_EQ(allocTypedRegName("part2", lines, 3, 5, 8, false, "r"), "part2_0");
  // The prefix equals the register prefix here, and a plain "r0" would look like a register again;
  // the underscore keeps the two apart.
  EXPECT_EQ(allocTypedRegName("r", lines, 3, 5, 8, false, "r"), "r_0");
  // An empty prefix, or one that is no identifier, gives an empty name.
  EXPECT_EQ(allocTypedRegName("", lines, 3, 5, 8, false, "r"), "");
  EXPECT_EQ(allocTypedRegName("a-b", lines, 3, 5, 8, false, "r"), "");
  struct Case {
    const char* what;
    const char* text;
    const char* prefix;
    std::size_t start;
    std::ptrdiff_t indent;
    const char* want;
  };
  const Case cases[] = {
      {"a sibling block's names are not visible", "do\n    local num0 = 1\nend\nlocal r5 = 0\n", "num", 3, 0, "num0"},
      {"a native local function's name is visible", "@native local function func0()\nend\nlocal r5 = 0\n", "func", 2,
       0, "func1"},
      {"a loop header over several lines gives its variables to the body",
       "for num0 = 1, #{\n    1,\n} do\n    local r5 = 0\nend\n", "num", 3, 4, "num1"},
      {"a function literal in such a header keeps its locals",
       "for _, v in f(function()\n    local num0 = 1\nend) do\n    local r5 = 0\nend\n", "num", 3, 4, "num0"},
      {"the enclosing function's parameters and locals are visible, across comments",
       "local function f(num0)\n    local num1 = 1\n-- x\n    --\n    if x then\n        local r5 = 0\n    end\nend\n",
       "num", 5, 8, "num2"},
  };
  for (const Case& c : cases) {
    const text::LineDocument document(linesOf(c.text));
    // The scope is the declaration line alone, so words on later lines reserve nothing and the
    // result rests on the names visible above.
    EXPECT_EQ(allocTypedRegName(c.prefix, document, c.start, c.start + 1, c.indent, false, "r"), c.want) << c.what;
  }
}

TEST(RenameTypedRegisters, RenamesByType) {
  const types::ExternalTypeDetector roblox = types::newRobloxTypeDetector();
  struct Case {
    const char* what;
    std::string in, want;
    bool withRoblox = false;
  };
  // A declaration's own value still reads the older binding: "local r5 = r5 * 2" becomes "local
  // num1 = num0 * 2". The same holds for a loop's range, where "for i, r5 in pairs(r5)" keeps the
  // first r5 and renames the second. A name that is only used in the scope is skipped too, which
  // is why print(r5, num0) leads to num1. Registers without a usable type keep their names, yet
  // the "@native" function that stays as it is still takes func0 from later ones.
  const std::vector<Case> cases = {
      {"numbers in order", "local r5 = 0\nprint(r5)\nlocal r6 = r5 * 2\nprint(r6)\n",
       "local num0 = 0\nprint(num0)\nlocal num1 = num0 * 2\nprint(num1)\n"},
      {"a taken name is skipped", "local num0 = 1\nlocal r5 = 0\nprint(r5, num0)\n",
       "local num0 = 1\nlocal num1 = 0\nprint(num1, num0)\n"},
      {"a name used in the scope is skipped", "local r5 = 0\nprint(r5, num0)\n", "local num1 = 0\nprint(num1, num0)\n"},
      {"roblox prefixes",
       "local r1 = Instance.new(\"Part\")\nlocal r2 = Enum.KeyCode.E\nlocal r3 = Vector3.new(1, 2, 3)\n"
       "local r4 = CFrame.new()\nlocal r5 = r1.Touched:Connect(print)\nlocal r6 = true\nlocal r7 = nil\n"
       "print(r1, r2, r3, r4, r5, r6, r7)\n",
       "local part0 = Instance.new(\"Part\")\nlocal keyCode0 = Enum.KeyCode.E\nlocal vec0 = Vector3.new(1, 2, 3)\n"
       "local cframe0 = CFrame.new()\nlocal conn0 = part0.Touched:Connect(print)\nlocal bool0 = true\nlocal r7 = nil\n"
       "print(part0, keyCode0, vec0, cframe0, conn0, bool0, r7)\n",
       true},
      {"without a detector roblox calls stay", "local r1 = Instance.new(\"Part\")\nprint(r1)\n",
       "local r1 = Instance.new(\"Part\")\nprint(r1)\n"},
      {"optional table", "local r5\nr5 = {}\nprint(r5)\n", "local tbl0\ntbl0 = {}\nprint(tbl0)\n"},
      {"loop header keeps its variable",
       "local r5 = {}\nfor i, r5 in pairs(r5) do\n    print(r5)\nend\nprint(r5)\n",
       "local tbl0 = {}\nfor i, r5 in pairs(tbl0) do\n    print(r5)\nend\nprint(tbl0)\n"},
      {"a header written without blanks keeps its variable; its range reads the outer one",
       "local r5 = 3\nfor r5=1,r5 do\n    print(r5)\nend\nprint(r5)\n",
       "local num0 = 3\nfor r5=1,num0 do\n    print(r5)\nend\nprint(num0)\n"},
      {"a loop header over several lines keeps its variable; its later lines read the outer one",
       "local r5 = {}\nfor i, r5 in pairs({\n    r5,\n}) do\n    print(r5)\nend\nprint(r5)\n",
       "local tbl0 = {}\nfor i, r5 in pairs({\n    tbl0,\n}) do\n    print(r5)\nend\nprint(tbl0)\n"},
      {"an enclosing loop's variable is not shadowed, also when its header spans lines",
       "for num0 = 1, 2 do\n    local r5 = 0\n    print(r5)\nend\nfor num0 = 1, #{\n    1,\n} do\n    local r5 = 0\n"
       "    print(r5)\nend\n",
       "for num0 = 1, 2 do\n    local num1 = 0\n    print(num1)\nend\nfor num0 = 1, #{\n    1,\n} do\n"
       "    local num1 = 0\n    print(num1)\nend\n"},
      {"a numeric loop over several lines inside a local function",
       "local function r7()\n    for r7 = 1, #{\n        1,\n    } do\n        print(r7)\n    end\nend\nr7()\n",
       "local function func0()\n    for r7 = 1, #{\n        1,\n    } do\n        print(r7)\n    end\nend\nfunc0()\n"},
      {"inner redeclaration reads the outer value",
       "local r5 = 0\nif c then\n    local r5 = r5 + 1\n    print(r5)\nend\nprint(r5)\n",
       "local num0 = 0\nif c then\n    local num1 = num0 + 1\n    print(num1)\nend\nprint(num0)\n"},
      {"same-level redeclaration ends the scope",
       "local r5 = 1\nprint(r5)\nlocal r5 = r5 * 2\nprint(r5)\n",
       "local num0 = 1\nprint(num0)\nlocal num1 = num0 * 2\nprint(num1)\n"},
      {"annotated parameter",
       "local function f(r2: number, r3)\n    print(r2, r3)\nend\n",
       "local function f(num0: number, r3)\n    print(num0, r3)\nend\n"},
      {"parameter in a multiple assignment",
       "local function f(r2: number)\n    r2, x = g()\n    print(r2)\nend\n",
       "local function f(r2: number)\n    r2, x = g()\n    print(r2)\nend\n"},
      {"local function", "local function r7(a)\n    return a\nend\nprint(r7(1))\n",
       "local function func0(a)\n    return a\nend\nprint(func0(1))\n"},
      {"native local function", "@native local function r7(a)\n    return a\nend\nprint(r7(1))\n",
       "@native local function r7(a)\n    return a\nend\nprint(r7(1))\n"},
      {"a native local function's name is visible below it",
       "@native local function func0()\nend\nlocal function r7()\nend\nprint(r7)\n",
       "@native local function func0()\nend\nlocal function func1()\nend\nprint(func1)\n"},
      {"nested parameter of the same name",
       "local r5 = 0\nlocal g = function(r5) print(r5) end\nlocal h = function(r5)\n    print(r5)\nend, r5\nprint(r5)\n",
       "local num0 = 0\nlocal g = function(r5) print(r5) end\nlocal h = function(r5)\n    print(r5)\nend, num0\nprint(num0)\n"},
      {"a redeclaration's function value owns its parameter of the same name",
       "local function r0(a)\n    return a\nend\nlocal r0 = function(r0)\n    return -r0\nend\nprint(r0(1))\n",
       "local function func0(a)\n    return a\nend\nlocal func1 = function(r0)\n    return -r0\nend\nprint(func1(1))\n"},
      {"so does an inner redeclaration's",
       "local r5 = 0\nif c then\n    local r5 = function(r5)\n        return r5\n    end, r5\nend\nprint(r5)\n",
       "local num0 = 0\nif c then\n    local func0 = function(r5)\n        return r5\n    end, num0\nend\nprint(num0)\n"},
      {"already named locals stay", "local count = 0\nprint(count)\n", "local count = 0\nprint(count)\n"},
      {"names of a multiple declaration stay", "local r1, r2 = 1, 2\nprint(r1, r2)\n",
       "local r1, r2 = 1, 2\nprint(r1, r2)\n"},
      {"compound assignment", "local r5 = 0\nr5 += 1\nprint(r5)\n", "local num0 = 0\nnum0 += 1\nprint(num0)\n"},
      {"string concatenation", "local r5 = \"\"\nr5 ..= x\nprint(r5)\n", "local str0 = \"\"\nstr0 ..= x\nprint(str0)\n"},
      {"fields and strings are not renamed", "local r5 = 1\nprint(t.r5, \"r5\", r5)\n",
       "local num0 = 1\nprint(t.r5, \"r5\", num0)\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(textOf(renameTypedRegisters(linesOf(c.in), "r", c.withRoblox ? &roblox : nullptr)), c.want) << c.what;
}

TEST(RenameTypedRegisters, EmptyPrefixAndMarkerLines) {
  const text::Lines in = linesOf("local r5 = 0\nprint(r5)\n");
  EXPECT_EQ(renameTypedRegisters(in, "", nullptr), in);
  text::Lines marked = in;
  marked.insert(marked.begin() + 1, std::string(text::lineGapSentinel));
  marked.insert(marked.begin() + 1, "-- r5 stays in comments");
  const text::Lines out = renameTypedRegisters(marked, "r", nullptr);
  EXPECT_EQ(out[0], "local num0 = 0");
  // Comments are left as they are even where they mention a renamed register.
  EXPECT_EQ(out[1], "-- r5 stays in comments");
  EXPECT_EQ(out[2], std::string(text::lineGapSentinel));
  EXPECT_EQ(out[3], "print(num0)");
}

// Each mend's case runs before and after the rename and prints the same.
TEST(RenameTypedRegisters, MendsKeepWhatProgramsPrint) {
  const auto runner = naming_test::luauRunner();
  // The skip comes before the loop, so without the runner the expected texts of these cases are
  // not compared either.
  if (!runner) GTEST_SKIP() << "the Luau runner is not in ../shared/tools/luau/bin";
  struct Case {
    const char* what;
    std::string in, want;
  };
  // A local's name comes into scope only after its whole statement, also when the statement spans
  // lines. In the second case the entries of the inner table therefore read the outer 10 and
  // become num0 and num0 + 1; the script prints 2 and 11, then 10. A function inside such a value
  // owns its parameter's name until its "end", so r5 stays inside it while the text after it, as
  // in "end, num0 + 1)", reads the outer binding.
  const std::vector<Case> cases = {
      {"a local function whose parameter has its name: later uses renamed",
       "local function r7(r7)\n    return r7 + 1\nend\nprint(r7(1))\n",
       "local function func0(r7)\n    return r7 + 1\nend\nprint(func0(1))\n"},
      {"continuation lines of an inner initializer read the outer name",
       "local r5 = 10\nif true then\n    local r5 = {\n        r5,\n        r5 + 1,\n    }\n    print(#r5, r5[2])\nend\nprint(r5)\n",
       "local num0 = 10\nif true then\n    local tbl0 = {\n        num0,\n        num0 + 1,\n    }\n    print(#tbl0, tbl0[2])\nend\nprint(num0)\n"},
      {"continuation lines of a same-level redeclaration read the old name",
       "local r5 = 10\nprint(r5)\nlocal r5 = {\n    r5 * 2,\n}\nprint(r5[1])\n",
       "local num0 = 10\nprint(num0)\nlocal tbl0 = {\n    num0 * 2,\n}\nprint(tbl0[1])\n"},
      {"a function statement's name is outside the parameters that reuse it",
       "local r0 = {}\nfunction r0.f(r0, r1)\n    return r0 .. r1\nend\nprint(r0.f(\"a\", \"b\"))\n",
       "local tbl0 = {}\nfunction tbl0.f(r0, r1)\n    return r0 .. r1\nend\nprint(tbl0.f(\"a\", \"b\"))\n"},
      {"the same with the body on the header's line",
       "local r0 = {}\nfunction r0.f(r0) return r0 end print(r0.f(1))\n",
       "local tbl0 = {}\nfunction tbl0.f(r0) return r0 end print(tbl0.f(1))\n"},
      {"a parameter after one of function type owns its name in a body on the header's line",
       "local r5 = 1\nlocal g = function(f: (number) -> number, r5) return f(r5) end\n"
       "print(g(function(x) return x + 1 end, 2), r5)\n",
       "local num0 = 1\nlocal g = function(f: (number) -> number, r5) return f(r5) end\n"
       "print(g(function(x) return x + 1 end, 2), num0)\n"},
      {"a same-level redeclaration's value: of two functions owning the name, the one left open owns the lines below",
       "local function apply(f, g, x)\n    return f(x) + g(x)\nend\nlocal r5 = 1\nprint(r5)\n"
       "local r5 = apply(function(r5) return r5 end, function(r5)\n    return r5 * 10\nend, r5 + 1)\nprint(r5)\n",
       "local function apply(f, g, x)\n    return f(x) + g(x)\nend\nlocal num0 = 1\nprint(num0)\n"
       "local r5 = apply(function(r5) return r5 end, function(r5)\n    return r5 * 10\nend, num0 + 1)\nprint(r5)\n"},
      {"a function closed on its line claims no line below: a continuation line reads the outer name",
       "local r5 = 1\nlocal function f(g, v)\n    return v\nend\nprint(f(function(r5) end,\n    r5))\n",
       "local num0 = 1\nlocal function f(g, v)\n    return v\nend\nprint(f(function(r5) end,\n    num0))\n"},
      {"a function in a loop's range owns its parameter of the loop variable's name, below the header and on it",
       "local r5 = 10\nlocal function map(g)\n    return {g(1), g(2)}\nend\n"
       "for _, r5 in ipairs(map(function(r5)\n    return r5 * 2\nend)) do\n    print(r5)\nend\n"
       "for _, r5 in ipairs(map(function(r5) return r5 + r5 end)) do\n    print(r5)\nend\nprint(r5)\n",
       "local num0 = 10\nlocal function map(g)\n    return {g(1), g(2)}\nend\n"
       "for _, r5 in ipairs(map(function(r5)\n    return r5 * 2\nend)) do\n    print(r5)\nend\n"
       "for _, r5 in ipairs(map(function(r5) return r5 + r5 end)) do\n    print(r5)\nend\nprint(num0)\n"},
  };
  for (const Case& c : cases) {
    const text::Lines in = linesOf(c.in);
    const text::Lines out = renameTypedRegisters(in, "r", nullptr);
    EXPECT_EQ(textOf(out), c.want) << c.what;
    const auto before = naming_test::runLuau(*runner, in);
    const auto after = naming_test::runLuau(*runner, out);
    // The input has to run without an error first; otherwise two scripts failing with the same
    // message would count as agreeing. The output is added to the failure text to show that error.
    EXPECT_EQ(before.status, 0) << c.what << before.output;
    EXPECT_EQ(after.output, before.output) << c.what;
  }
}

// The binding lookup's tree of scope ends.
std::size_t scanBack(const std::vector<std::size_t>& values, std::size_t end, std::size_t line) {
  for (std::size_t k = std::min(end, values.size()); k-- > 0;)
    if (values[k] > line) return k;
  return ReachTree::npos;
}

void expectLikeScan(const std::vector<std::size_t>& values, const std::string& label) {
  ReachTree tree;
  tree.build(values);
  // The ends run to one past the size, which checks that a too large end is treated as the whole
  // list. The lines run to 22, beyond every value used here, so the case where nothing is found
  // comes up for each list.
  for (std::size_t end = 0; end <= values.size() + 1; ++end)
    for (std::size_t line = 0; line <= 22; ++line)
      EXPECT_EQ(tree.lastBefore(end, line), scanBack(values, end, line)) << label << ", end " << end << ", line " << line;
}

TEST(ReachTree, FindsTheLastEntryReachingPastALine) {
  // The lists cover no entry, one entry, a zero that no line can be below, a run of equal values
  // with the largest in front, and a rising list of nine. Several lengths are not powers of two.
  const std::vector<std::vector<std::size_t>> cases = {
      {}, {5}, {0}, {3, 9, 4, 12, 7}, {20, 1, 1, 1, 1, 1, 2}, {2, 4, 6, 8, 10, 12, 14, 16, 18},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) expectLikeScan(cases[c], "case " + std::to_string(c));
}

TEST(ReachTree, RandomListsAnswerLikeAScan) {
  // The fixed seed gives the same lists on every run. They hold 0 to 39 entries with values from 0
  // to 21, so empty lists and repeated values come up as well.
  std::mt19937 random(49);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::size_t> values(random() % 40);
    for (std::size_t& v : values) v = random() % 22;
    expectLikeScan(values, "round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::naming

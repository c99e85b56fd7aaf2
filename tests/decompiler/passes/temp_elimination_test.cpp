#include <gtest/gtest.h>

#include "decompiler/passes/temp_elimination.h"
#include "support/pass_text.h"
#include "support/line_markers.h"

namespace mordwyn::decompiler::passes {
namespace {

using testing::joinLines;
using testing::splitLines;

// Each collapse on lines of its own, with the prefix "r".
template <void (*Collapse)(text::LineDocument&)>
text::Lines run(text::Lines lines) {
  // With the pass as a template argument, run<pass> is a plain function from lines to lines, the
  // shape expectPass calls.
  return testing::throughDocument(std::move(lines), "r", Collapse);
}

struct PassCase {
  const char* in;
  const char* want;  // nullptr: unchanged
};

template <class Pass>
void expectPass(const PassCase* begin, const PassCase* end, Pass&& pass) {
  for (const PassCase* c = begin; c != end; ++c)
    EXPECT_EQ(joinLines(pass(splitLines(c->in))), c->want != nullptr ? c->want : c->in) << c->in;
}

using testing::kGap;

// A bare or nil declaration merges with the assignment directly below it. The unchanged rows set
// the limits: same indent, a single declared name, a whole-name match (xx is not x) and a value
// that ends on its own line. The value may not read x either, since in "local x = x + 1" the
// right-hand x is an outer one, not the new local.
TEST(CollapseAdjacentNilInit, Cases) {
  const PassCase cases[] = {
      {"local x\nx = 5\n", "local x = 5\n"},
      {"    local x = nil\n    x = f()\n", "    local x = f()\n"},
      {"local a\na = 1\na = 2\n", "local a = 1\na = 2\n"},
      {"local x\nx = function()\nend\n", nullptr},
      {"local x\nx = {\n    1,\n}\n", nullptr},
      {"local x\nx = {\n}\n", nullptr},  // closed at its own indent: still two lines
      {"local x\nx = x + 1\n", nullptr},
      {"local x\n    x = 5\n", nullptr},
      {"local x\nx = \n", nullptr},
      {"local x, y\nx = 5\n", nullptr},
      {"local function x()\nx = 5\n", nullptr},
      {"local x\ny = 5\n", nullptr},
      {"local x\nxx = 5\n", nullptr},
      {"x\n", nullptr},
  };
  expectPass(std::begin(cases), std::end(cases), run<collapseAdjacentNilInit>);
  // A gap marker between the two lines keeps them apart and survives.
  const text::Lines withGap{"local x", kGap, "x = 5"};
  EXPECT_EQ(run<collapseAdjacentNilInit>(withGap), withGap);
}

// In the first row "local r3" goes and the assignment becomes a declaration of both names, so a
// new r2 shadows the first. That is only sound while nothing else holds the old r2: a closure that
// captured it would miss the assigned value. The shape is strict too: exactly two targets, the
// first a prefixed name declared earlier, the second the local declared just above.
TEST(CollapseDeadMultiAssignInit, Cases) {
  const PassCase cases[] = {
      {"local r2 = 0\nprint(r2)\nlocal r3\nr2, r3 = f()\nprint(r2, r3)\n",
       "local r2 = 0\nprint(r2)\nlocal r2, r3 = f()\nprint(r2, r3)\n"},
      // A closure between the declaration and the assignment reads r2.
      {"local r2 = 0\ng(function()\n    print(r2)\nend)\nlocal r3\nr2, r3 = f()\n", nullptr},
      // The value reads one of the targets.
      {"local r2 = 0\nprint(r2)\nlocal r3\nr2, r3 = f(r2)\n", nullptr},
      {"local r2 = 0\nprint(r2)\nlocal r3\nr2, r3 = f(r3)\n", nullptr},
      // A use of b inside the value's continuation lines: a local is not in
      // scope in its own initialiser.
      {"local r2 = 0\nprint(r2)\nlocal r3\nr2, r3 = pcall(function()\n    print(r3)\nend)\n", nullptr},
      {"local r2 = 0\nprint(r2)\nlocal r3\nr2, r3 = pcall(function()\n    print(r2)\nend)\n", nullptr},
      // Shapes that do not apply.
      {"local r2 = 0\nprint(r2)\nlocal r3\nr3, r2 = f()\n", nullptr},
      {"local r2 = 0\nprint(r2)\nlocal r3\nr2, r3, r4 = f()\n", nullptr},
      {"local x = 0\nprint(x)\nlocal r3\nx, r3 = f()\n", nullptr},
      {"local r3\nr2, r3 = f()\n", nullptr},
  };
  expectPass(std::begin(cases), std::end(cases),
             run<collapseDeadMultiAssignInit>);
}

// "local r5 = f()" keeps one result, while "return f()" would pass on all of them, so a bare call
// stays and the parenthesised (f()), cut to one value, collapses. A value spread over lines, one
// that reads r5 itself, a name without the prefix and a return of several values stay as well.
TEST(CollapseImmediateReturnTemp, Cases) {
  const PassCase cases[] = {
      {"local r5 = a + b\nreturn r5\n", "return a + b\n"},
      {"    local r5 = (f())\n    return r5\n", "    return (f())\n"},
      {"local r5 = f()\nreturn r5\n", nullptr},
      {"local r5 = {}\nreturn r5\n", nullptr},
      {"local r5 = r5 + 1\nreturn r5\n", nullptr},
      {"local r5 = {\n    1,\n}\nreturn r5\n", nullptr},
      {"local x = a\nreturn x\n", nullptr},
      {"local r5 = a\nreturn r5, 1\n", nullptr},
  };
  expectPass(std::begin(cases), std::end(cases),
             run<collapseImmediateReturnTemp>);
}

// True promises a single expression with exactly one value; false promises nothing, since {}, "not
// f(x)" and "(a) + f(b)" yield one value and are still refused. An opening parenthesis is not
// enough, as (a)(b) is a call, and commas or brackets inside quotes must not count as syntax.
TEST(IsNonExpandingExpr, Cases) {
  const std::pair<const char*, bool> cases[] = {
      {"", false},           {"...", false},        {"f(...)", false},     {"function() end", false},
      {"{}", false},         {"{1, 2}", false},     {"a + b", true},       {"f(x)", false},
      {"(f(x))", true},      {"(a)(b)", false},     {"(a) + f(b)", false}, {"a, b", false},
      {"f(a, b) + 1", true}, {"\"a, b\"", true},    {"(\")\")", true},     {"t[a]", true},
      {"x.y", true},         {"not f(x)", false},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(isNonExpandingExpr(v), want) << v;
}

// Numbers pass only as plain decimals with an optional minus, so 1e5 and 0x10 are refused although
// Luau reads them. The row that joins "a" and "b" begins and ends with a quote, so the check must
// find that the first string closes before the end of the text.
TEST(TempPredicates, PureSimpleLiterals) {
  const std::pair<const char*, bool> cases[] = {
      {"nil", true},   {"true", true},     {"false", true},   {"0", true},       {"-12", true},
      {"3.25", true},  {"-0.5", true},     {"01", false},     {"1.", false},     {".5", false},
      {"1e5", false},  {"0x10", false},    {"\"hi\"", true},  {"\"a\\n\"", true}, {"\"a\" .. \"b\"", false},
      {"\"open", false}, {"x", false},     {"-", false},      {"", false},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(isPureSimpleLiteral(v), want) << v;
}

// In a for header only the names before "=" or "in" are declared, so hp as a loop bound is a mere
// read. Parameters count even when the function literal sits inside a call.
TEST(TempPredicates, Declarations) {
  const std::pair<const char*, bool> declares[] = {
      {"local hp", true},
      {"local a, hp: number = 1", true},
      {"local function hp()", true},
      {"for i, hp in pairs(t) do", true},
      {"for hp = 1, 10 do", true},
      {"for i = hp, 10 do", false},
      {"f(function(a, hp)", true},
      {"hp = 1", false},
  };
  for (const auto& [line, want] : declares) {
    const text::LineDocument document(text::Lines{line});
    EXPECT_EQ(lineDeclaresIdent(document, 0, "hp"), want) << line;
  }
}

// The temporary's value moves into the line below and its declaration goes. A literal may be
// repeated there, giving print(3, 3), but a copied local may not, and the copied name must be a
// known local or parameter, which the global game is not. In the chain, "local r2 = r1" first
// becomes "local r2 = 5", and then the literal can enter the call.
TEST(InlineSingleUsePureTemps, Cases) {
  // The parentheses around negative literals guard the syntax: -2 ^ n means -(2 ^ n), and --1
  // would start a comment. The while row stays because r4 holds 1 while x falls to 0, so testing x
  // instead would end a loop that r4 keeps going.
  const PassCase cases[] = {
      {"local r4 = \"hi\"\nprint(r4)\n", "print(\"hi\")\n"},
      {"local r4 = 3\nr4 = r4 + 1\n", nullptr},
      {"local r4 = 3\nprint(r4.x)\n", nullptr},
      {"local r4 = 3\nprint(r4, r4)\n", "print(3, 3)\n"},
      {"local count = 1\nlocal r4 = count\nprint(r4)\n", nullptr},
      {"local count = 1\nlocal r4 = count\ntotal = r4 + 1\n", "local count = 1\ntotal = count + 1\n"},
      {"local count = 1\nlocal r4 = count\ntotal = r4 + r4\n", nullptr},
      {"function f(count)\n    local r4 = count\n    total = r4 + 1\nend\n", "function f(count)\n    total = count + 1\nend\n"},
      {"local r4 = game\ntotal = r4 + 1\n", nullptr},
      {"local r1 = 5\nlocal r2 = r1\nprint(r2)\n", "print(5)\n"},
      // A second use further down the block.
      {"local r4 = 3\nprint(r4)\nprint(r4)\n", nullptr},
      {"local r4 = 3\nprint(r4)\nif x then\n    print(r4)\nend\n", nullptr},
      // Lines that are no single use.
      {"local r4 = 3\nlocal r4 = 5\n", nullptr},
      {"local r4 = 3\nfor i = r4, 10 do\nend\n", nullptr},
      {"local r4 = 3\nf(function() return r4 end)\n", nullptr},
      {"local r4 = 3\n    print(r4)\n", nullptr},
      {"local r4 = 3\nr4 += 1\n", nullptr},
      {"local r4 = 3\na, r4 = 1, 2\n", nullptr},
      {"local r4 = 3\nprint(\"r4\")\n", nullptr},
      {"local r4 = f()\nprint(r4)\n", nullptr},
      {"local x = 3\nprint(x)\n", nullptr},
      // A negative literal keeps its sign where an operator touches it.
      {"local r4 = -1\nlocal r5 = -r4\n", "local r5 = -(-1)\n"},
      {"local r4 = -2\nprint(r4 ^ n)\n", "print((-2) ^ n)\n"},
      {"local r4 = -2\nprint(n ^ r4)\n", "print(n ^ -2)\n"},
      {"local r4 = -1\nprint(x - r4)\n", "print(x - -1)\n"},
      // A loop or elseif header reads a local again; a literal stays the same.
      {"local x = 1\nlocal r4 = x\nwhile r4 > 0 do\n    x -= 1\nend\n", nullptr},
      {"local r4 = 5\nwhile r4 > x do\n    x += 1\nend\n", "while 5 > x do\n    x += 1\nend\n"},
      {"local x = 1\nlocal r4 = x\nelseif r4 > 0 then\n", nullptr},
      {"local r4 = 5\nelseif r4 > x then\n", "elseif 5 > x then\n"},
  };
  expectPass(std::begin(cases), std::end(cases),
             run<inlineSingleUsePureTemps>);
}

TEST(InlineSingleUsePureTemps, LineLengthLimit) {
  // With its quotes the value is 102 characters. Inlined alone it makes a line of 109, which is
  // accepted; with the second argument the line would reach 131, which is refused. The limit is
  // not pinned more closely than that.
  const std::string value = "\"" + std::string(100, 'x') + "\"";
  const text::Lines fits{"local r4 = " + value, "print(r4)"};
  EXPECT_EQ(run<inlineSingleUsePureTemps>(fits), text::Lines{"print(" + value + ")"});
  const text::Lines tooLong{"local r4 = " + value, "print(r4, " + std::string(20, 'a') + ")"};
  EXPECT_EQ(run<inlineSingleUsePureTemps>(tooLong), tooLong);
}

// Every use of the snapshot is replaced, however many there are, so its source must not be
// assigned anywhere in its scope, even before the copy or after the last read. A redeclared hp in
// between would capture the new reads: print(hp) would show 2 in that row. The rows with headers
// over several lines check that such a loop variable is noticed too.
TEST(CollapseImmutableValSnapshots, Cases) {
  const PassCase cases[] = {
      {"function f(hp)\n    local r2_7 = hp\n    print(r2_7)\n    g(r2_7)\n    h(r2_7.x)\nend\n",
       "function f(hp)\n    print(hp)\n    g(hp)\n    h(hp.x)\nend\n"},
      {"local hp = 1\nlocal r0_1 = hp\nprint(r0_1)\n", "local hp = 1\nprint(hp)\n"},
      // hp changes somewhere in its scope.
      {"function f(hp)\n    local r2_7 = hp\n    print(r2_7)\n    hp = 5\nend\n", nullptr},
      {"function f(hp)\n    hp -= 1\n    local r2_7 = hp\n    print(r2_7)\nend\n", nullptr},
      // hp is declared again between the snapshot and its last use.
      {"function f(hp)\n    local r2_7 = hp\n    local hp = 2\n    print(r2_7)\nend\n", nullptr},
      {"local hp = 1\nlocal r0_1 = hp\nfor hp = 1, #{\n    2,\n} do\n    print(r0_1)\nend\n", nullptr},
      {"local hp = 1\nlocal r0_1 = hp\nfor k, hp in f(function()\n    return 1\nend) do\n    print(r0_1)\nend\n",
       nullptr},
      // A global or an upvalue.
      {"local r2_7 = game\nprint(r2_7)\n", nullptr},
      {"local hp = 1\nfunction f()\n    local r2_7 = hp\n    print(r2_7)\nend\n", nullptr},
      // The snapshot itself changes, or is never read.
      {"local hp = 1\nlocal r0_1 = hp\nr0_1 = 2\nprint(r0_1)\n", nullptr},
      {"local hp = 1\nlocal r0_1 = hp\nprint(hp)\n", nullptr},
      // Not a snapshot name.
      {"local hp = 1\nlocal r0 = hp\nprint(r0)\n", nullptr},
  };
  expectPass(std::begin(cases), std::end(cases),
             run<collapseImmutableValSnapshots>);
}

TEST(EliminateTempVars, OrderDependsOnLineInformation) {
  const text::Lines lines = splitLines("local x\nx = 5\nlocal r4 = 3\nprint(r4, x)\nlocal r5 = a + b\nreturn r5\n");
  // With the flag true this input comes back as it was. With false, x takes its 5, the 3 moves
  // into print and r5 folds into the return.
  EXPECT_EQ(eliminateTempVars(lines, "r", true), lines);
  EXPECT_EQ(joinLines(eliminateTempVars(lines, "r", false)), "local x = 5\nprint(3, x)\nreturn a + b\n");
  EXPECT_EQ(eliminateTempVars(text::Lines{}, "r", false), text::Lines{});
  // The marker follows the pair here instead of parting it, so the two lines merge and the marker
  // keeps its place before print.
  const text::Lines withMarkers{"local x", "x = 5", kGap, "print(x)"};
  EXPECT_EQ(eliminateTempVars(withMarkers, "r", false), (text::Lines{"local x = 5", kGap, "print(x)"}));
}

}  // namespace
}  // namespace mordwyn::decompiler::passes

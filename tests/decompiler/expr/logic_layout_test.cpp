/*
 * Checks how and/or expressions and if-then-else expressions are laid out over source lines, and
 * what the joined value carries on from its parts. Operands are built with a text, a register and
 * often a line; the layout functions compare those lines to choose between one line and indented
 * continuation lines, with line tags when markers are on. Nested expressions are built first and
 * passed in as finished values, so the tests also show which of them get parentheses. Effects,
 * registers, line span and depth are checked apart from the text.
 */
#include "decompiler/expr/logic_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "decompiler/text/line_model.h"
#include "expr_test_values.h"
#include "support/line_markers.h"

namespace mordwyn::decompiler::expr {
namespace {

using exprtest::reg;
using exprtest::regAt;

using testing::tag;

TEST(LogicExpr, Layouts) {
  Value a = regAt("a", 1, 3), b = regAt("b", 2, 3), b4 = regAt("b", 2, 4), c = reg("c", 3);
  Value bareX = regAt("x", 5, 5);
  bareX.bareLocal = true;
  Value readsX = regAt("x.ready", 5, 6), readsY = regAt("y.ready", 6, 6);
  struct Case {
    const char* name;
    const char* op;
    Value left, right;
    bool markers;
    std::string want;
    int start, end;
  };
  // A break appears when the right operand starts on a later line than the left: a on 3 and b on 4
  // give two lines and the span 3 to 4. With b on 4 but a on 7 the text stays on one line, though
  // the span still runs from 4 to 7. An operand without a line causes no break and adds nothing to
  // the span.
  const Case cases[] = {
      {"one line", "and", a, b, false, "a and b", 3, 3},
      {"no lines", "or", reg("a", 1), c, true, "a or c", 0, 0},
      {"left line only", "or", a, c, false, "a or c", 3, 3},
      {"right line only", "or", c, a, false, "c or a", 3, 3},
      {"broken", "or", a, b4, false, "a\n    or b", 3, 4},
      {"broken, markers", "or", a, b4, true, "a\n    " + tag(4) + "\n    or b", 3, 4},
      {"right ends earlier", "and", regAt("a", 1, 7), b4, false, "a and b", 4, 7},
      {"bare local read on the next line", "and", bareX, readsX, false, "x and x.ready", 6, 6},
      {"bare local not read", "and", bareX, readsY, false, "x\n    and y.ready", 5, 6},
      {"and under or stays bare", "or", binaryExpr("and", a, b, {}), c, false, "a and b or c", 3, 3},
      {"or under and is wrapped", "and", binaryExpr("or", a, b, {}), c, false, "(a or b) and c", 3, 3},
      {"or on the right of or", "or", c, binaryExpr("or", a, b, {}), false, "c or a or b", 3, 3},
      {"if-then-else under or", "or", choiceExprWithLines(a, b, c), c, false, "(if a then b else c) or c", 3, 3},
  };
  for (const Case& k : cases) {
    Value v = logicExprWithLines(k.op, k.left, k.right, text::ExactLineTags(k.markers, true));
    EXPECT_EQ(v.text, k.want) << k.name;
    // k.op is a C string, so it is made a std::string first; comparing the pointers would not
    // compare the text.
    EXPECT_EQ(v.prec, k.op == std::string("and") ? 2 : 1) << k.name;
    EXPECT_EQ(v.startLine, k.start) << k.name;
    EXPECT_EQ(v.endLine, k.end) << k.name;
  }
}

// Both operands carry effect 4, and the left one lists 9 before it, so the result shows sorting as
// well as the removal of duplicates. The depth is one more than that of the deeper operand: 2
// gives 3.
TEST(LogicExpr, EffectsRegistersDepthAndFirstLineRegisters) {
  Value l = exprtest::call("f()", 9), r = exprtest::call("g()", 4);
  l.regs = flow::maskBit(1);
  l.effects.push_back(4);
  r.regs = flow::maskBit(2);
  l.stampLine(3);
  r.stampLine(3);
  l.depth = 2;
  Value v = logicExprWithLines("and", l, r);
  EXPECT_EQ(v.effects.toVector(), (std::vector<int>{4, 9}));  // sorted, distinct
  EXPECT_EQ(v.regs, flow::maskBits({1, 2}));
  EXPECT_EQ(v.depth, 3);
  EXPECT_FALSE(v.firstRegs().has_value());

  Value r5 = r;
  r5.startLine = r5.endLine = 5;
  Value broken = logicExprWithLines("and", l, r5);
  EXPECT_TRUE(broken.firstRegs().has_value());
  EXPECT_EQ(broken.firstRegs(), flow::maskBit(1));

  // Joined on one line with a right operand that is itself broken: both first lines count.
  Value joined = logicExprWithLines("or", l, broken);
  EXPECT_EQ(joined.text, "f() or f()\n    and g()");
  EXPECT_TRUE(joined.firstRegs().has_value());
  EXPECT_EQ(joined.firstRegs(), flow::maskBit(1));
  // In the join above both first lines read register 1, which cannot show that they are united. An
  // operand on register 7 can: the result is {1, 7}, and register 2 stays out because it is read
  // on the second line.
  Value other = reg("h", 7);
  other.stampLine(3);
  Value joined2 = logicExprWithLines("or", other, broken);
  EXPECT_EQ(joined2.firstRegs(), flow::maskBits({1, 7}));
  // A broken left operand keeps its own first line.
  Value leftBroken = logicExprWithLines("or", broken, other);
  EXPECT_FALSE(leftBroken.firstRegs().has_value());
}

TEST(ChoiceExpr, CompactLayouts) {
  Value c = reg("c", 1), a = reg("a", 2), b = reg("b", 3), d = reg("d", 4), e = reg("e", 5), f = reg("f", 6);
  Value x = reg("x", 7), y = reg("y", 8), z = reg("z", 9);
  Value nestedElse = choiceExprWithLines(d, e, f);
  Value choiceCond = choiceExprWithLines(x, y, z);
  struct Case {
    Value cond, then, otherwise;
    const char* want;
  };
  // A choice in the else position continues the chain as elseif, while one in the condition or the
  // then position is put in parentheses. Operators need none in these places, since the keywords
  // mark where each part ends.
  const Case cases[] = {
      {c, a, b, "if c then a else b"},
      {c, a, nestedElse, "if c then a elseif d then e else f"},
      {choiceCond, a, b, "if (if x then y else z) then a else b"},
      {c, choiceCond, b, "if c then (if x then y else z) else b"},
      {binaryExpr("or", c, d, {}), binaryExpr("and", a, e, {}), binaryExpr("..", b, f, {1}),
       "if c or d then a and e else b .. f"},
  };
  for (const Case& k : cases) {
    Value v = choiceExprWithLines(k.cond, k.then, k.otherwise);
    EXPECT_EQ(v.text, k.want);
    EXPECT_EQ(v.prec, 0);
  }
}

TEST(ChoiceExpr, LineLayouts) {
  auto at = [](const char* name, int r, int line) { return regAt(name, r, line); };
  Value nested = choiceExprWithLines(at("d", 4, 5), at("e", 5, 5), at("f", 6, 5));
  Value nested3 = choiceExprWithLines(at("d", 4, 3), at("e", 5, 3), at("f", 6, 3));
  Value nestedMarkers = choiceExprWithLines(at("d", 4, 5), at("e", 5, 5), at("f", 6, 5), text::ExactLineTags(true, true));
  Value twoLineThen = newValue("{\n    1,\n}", kPrecAtom);
  twoLineThen.startLine = 2;
  twoLineThen.endLine = 4;
  struct Case {
    const char* name;
    Value cond, then, otherwise;
    bool markers;
    std::string want;
  };
  const Case cases[] = {
      {"all on one line", at("c", 1, 2), at("a", 2, 2), at("b", 3, 2), true, "if c then a else b"},
      {"narrow", at("c", 1, 1), at("a", 2, 2), at("b", 3, 2), false, "if c\n    then a else b"},
      {"narrow, markers", at("c", 1, 1), at("a", 2, 2), at("b", 3, 2), true,
       "if c\n    " + tag(2) + "\n    then a else b"},
      {"narrow, else on the next line", at("c", 1, 1), at("a", 2, 1), at("b", 3, 2), true,
       "if c then a\n    " + tag(2) + "\n    else b"},
      {"narrow, both broken", at("c", 1, 1), at("a", 2, 2), at("b", 3, 3), false, "if c\n    then a\n    else b"},
      {"narrow, nested else", at("c", 1, 1), at("a", 2, 2), nested3, false, "if c\n    then a\n    elseif d then e else f"},
      {"compact when the then value has no line", at("c", 1, 1), reg("a", 2), at("b", 3, 9), false,
       "if c then a else b"},
      {"narrow, multi-line then", at("c", 1, 2), twoLineThen, at("b", 3, 5), false,
       "if c then {\n    1,\n}\n    else b"},
      {"wide", at("c", 1, 2), at("a", 2, 2), at("b", 3, 5), false, "if c then a\n    else\n    b"},
      {"wide, markers", at("c", 1, 2), at("a", 2, 2), at("b", 3, 5), true,
       "if c then a\n    " + tag(4) + "\n    else\n    " + tag(5) + "\n    b"},
      {"wide, broken then", at("c", 1, 1), at("a", 2, 2), at("b", 3, 5), false, "if c then\n    a\n    else\n    b"},
      {"wide, broken then, markers", at("c", 1, 1), at("a", 2, 2), at("b", 3, 5), true,
       "if c then\n    " + tag(2) + "\n    a\n    " + tag(4) + "\n    else\n    " + tag(5) + "\n    b"},
      {"wide, nested else", at("c", 1, 2), at("a", 2, 2), nested, false, "if c then a\n    elseif d then e else f"},
      {"wide, nested else, markers", at("c", 1, 2), at("a", 2, 2), nestedMarkers, true,
       "if c then a\n    " + tag(4) + "\n    elseif d then e else f"},
      {"wide, multi-line values are indented", at("c", 1, 1), twoLineThen, at("b", 3, 7), false,
       "if c then\n    {\n        1,\n    }\n    else\n    b"},
  };
  for (const Case& k : cases) {
    Value v = choiceExprWithLines(k.cond, k.then, k.otherwise, text::ExactLineTags(k.markers, true));
    EXPECT_EQ(v.text, k.want) << k.name;
  }
}

// The else value has no line and must not pull the start down to 0: the span 4 to 6 comes from the
// condition and the then value. Its depth of 5 is the largest, so the result has 6, and nesting
// that once more gives 7.
TEST(ChoiceExpr, PartsEffectsLinesAndDepth) {
  Value c = regAt("c", 1, 4), a = exprtest::call("f()", 8), b = exprtest::call("g()", 3);
  a.stampLine(6);
  b.depth = 5;
  b.effects.push_back(8);
  Value v = choiceExprWithLines(c, a, b);
  ASSERT_NE(v.choice(), nullptr);
  EXPECT_EQ(v.choice()->cond.text, "c");
  EXPECT_EQ(v.choice()->then.text, "f()");
  EXPECT_EQ(v.choice()->otherwise.text, "g()");
  EXPECT_EQ(v.effects.toVector(), (std::vector<int>{3, 8}));
  EXPECT_EQ(v.regs, flow::maskBit(1));
  EXPECT_EQ(v.startLine, 4);
  EXPECT_EQ(v.endLine, 6);
  EXPECT_EQ(v.depth, 6);
  Value outer = choiceExprWithLines(c, a, v);
  EXPECT_EQ(outer.depth, 7);
  EXPECT_EQ(outer.choice()->otherwise.choice()->then.text, "f()");
}

// Empty lines get no trailing spaces, and a newline at the end is kept without an indent after it.
TEST(IndentMultilineExpr, EveryNonEmptyLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"a", "    a"}, {"", ""}, {"a\nb", "    a\n    b"}, {"a\n\nb\n", "    a\n\n    b\n"}, {"\n", "\n"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(indentMultilineExpr(in), want) << in;
}

}  // namespace
}  // namespace mordwyn::decompiler::expr

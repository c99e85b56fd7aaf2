/*
 * Checks the building of operator expressions as text: precedence levels, parentheses, the
 * flipping of equality tests, concatenation and the data a value carries along. Small values made
 * by reg, lit and call go into binaryExpr, unaryExpr or concatExpr, and the results often serve as
 * operands of the next call, so the stored precedence decides where parentheses appear. Other
 * checks cover the marks for compound assignment, remembered operands of not, and the merging of
 * lines, effects and registers. The last test builds very long chains of linked values and drops
 * them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "decompiler/text/line_model.h"
#include "decompiler/expr/logic_layout.h"
#include "decompiler/expr/value.h"
#include "expr_test_values.h"

namespace mordwyn::decompiler::expr {
namespace {

using exprtest::call;
using exprtest::expr;
using exprtest::lit;
using exprtest::reg;

// Level 0 is the answer for text that is no binary operator, which includes the unary not and #.
// No operator here has level 7, the one unaryExpr gives its results, so unary operators bind
// tighter than * and looser than ^.
TEST(OperatorPrecedence, LevelsOfEveryOperator) {
  const std::pair<const char*, int> cases[] = {
      {"or", 1}, {"and", 2}, {"==", 3}, {"~=", 3}, {"<", 3},  {"<=", 3}, {">", 3},   {">=", 3},  {"..", 4},
      {"+", 5},  {"-", 5},   {"*", 6},  {"/", 6},  {"//", 6}, {"%", 6},  {"^", 8},   {"not", 0}, {"#", 0},
      {"", 0},   {"=", 0},   {"===", 0}};
  for (auto [op, level] : cases) EXPECT_EQ(operatorPrecedence(op), level) << op;
}

TEST(OperatorText, EveryBinaryOperatorReadsBackAndNearMissesDoNot) {
  // The loop starts at 1 and relies on Pow being the last operator in the enum; one added after it
  // would not be tested.
  for (int i = 1; i <= static_cast<int>(BinaryOp::Pow); ++i) {
    const auto op = static_cast<BinaryOp>(i);
    EXPECT_EQ(binaryOpFromText(operatorText(op)), op) << operatorText(op);
  }
  // These are beginnings of real operators, real ones with a character too many, operators of
  // other languages, and the two unary ones. A reader that matched just the first characters would
  // accept some of them.
  for (const char* text : {"", "o", "oo", "ox", "an", "ann", "andd", "=", "!=", "=<", "<<", ">>", ".", "...", "///",
                           "+=", "**", "%%", "^^", "not", "#"})
    EXPECT_EQ(binaryOpFromText(text), std::nullopt) << text;
}

// One operand of every outermost construct, each reading a register so nothing folds.
struct Inner {
  const char* name;
  Value value;
};

// The order is part of the contract with the table below: entry i is judged by column i of each
// row, so a kind added or moved here needs the same change in all rows.
std::vector<Inner> innerKinds() {
  Value a = reg("a", 1), b = reg("b", 2), c = reg("c", 3);
  return {
      {"if", choiceExprWithLines(a, b, c)},
      {"or", binaryExpr("or", a, b, {})},
      {"and", binaryExpr("and", a, b, {})},
      {"==", binaryExpr("==", a, b, {})},
      {"<", binaryExpr("<", a, b, {})},
      {"..", binaryExpr("..", a, b, {7})},
      {"+", binaryExpr("+", a, b, {7})},
      {"-", binaryExpr("-", a, b, {7})},
      {"*", binaryExpr("*", a, b, {7})},
      {"//", binaryExpr("//", a, b, {7})},
      {"neg", unaryExpr("-", a, {7})},
      {"not", unaryExpr("not", a, {})},
      {"^", binaryExpr("^", a, b, {7})},
      {"lit-6", lit("math.pi / 2")},
      {"lit-7", lit("-5")},
      {"name", reg("t.k", 4)},
  };
}

// For each outer operator: whether the inner kind (in the order of
// innerKinds) is parenthesised as the left and as the right operand; "PP"
// both, "P-" left only, "-P" right only, "--" neither.
TEST(BinaryExpr, ParenthesesForEveryOperatorPair) {
  struct Row {
    const char* op;
    std::vector<std::string> want;
  };
  //                if    or    and   ==    <     ..    +     -     *     //    neg   not   ^     lit6  lit7  name
  const Row rows[] = {
      {"or", {"PP", "-P", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--"}},
      {"and", {"PP", "PP", "-P", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--"}},
      {"==", {"PP", "PP", "PP", "PP", "PP", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--"}},
      {"<", {"PP", "PP", "PP", "PP", "PP", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--"}},
      {"~=", {"PP", "PP", "PP", "PP", "PP", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--"}},
      {"<=", {"PP", "PP", "PP", "PP", "PP", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--"}},
      {">", {"PP", "PP", "PP", "PP", "PP", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--"}},
      {">=", {"PP", "PP", "PP", "PP", "PP", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--"}},
      {"..", {"PP", "PP", "PP", "PP", "PP", "P-", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--"}},
      {"+", {"PP", "PP", "PP", "PP", "PP", "PP", "-P", "-P", "--", "--", "--", "--", "--", "--", "--", "--"}},
      {"-", {"PP", "PP", "PP", "PP", "PP", "PP", "-P", "-P", "--", "--", "--", "--", "--", "--", "--", "--"}},
      {"*", {"PP", "PP", "PP", "PP", "PP", "PP", "PP", "PP", "-P", "-P", "--", "--", "--", "-P", "--", "--"}},
      {"%", {"PP", "PP", "PP", "PP", "PP", "PP", "PP", "PP", "-P", "-P", "--", "--", "--", "-P", "--", "--"}},
      {"/", {"PP", "PP", "PP", "PP", "PP", "PP", "PP", "PP", "-P", "-P", "--", "--", "--", "-P", "--", "--"}},
      {"//", {"PP", "PP", "PP", "PP", "PP", "PP", "PP", "PP", "-P", "-P", "--", "--", "--", "-P", "--", "--"}},
      {"^", {"PP", "PP", "PP", "PP", "PP", "PP", "PP", "PP", "PP", "PP", "PP", "PP", "P-", "PP", "PP", "--"}},
  };
  const std::vector<Inner> inner = innerKinds();
  // The other operand is a plain name, which is not wrapped beside any operator here, so
  // parentheses in a result belong to the inner kind.
  const Value x = reg("x", 9);
  for (const Row& row : rows) {
    // This has to stop the test on a mismatch, since the loop below indexes the row by the number
    // of inner kinds and would read past the end of a shorter one.
    ASSERT_EQ(row.want.size(), inner.size()) << row.op;
    for (std::size_t i = 0; i < inner.size(); ++i) {
      const Value& in = inner[i].value;
      const std::string par = "(" + in.text + ")";
      const std::string asLeft = binaryExpr(row.op, in, x, {}).text;
      const std::string asRight = binaryExpr(row.op, x, in, {}).text;
      const std::string op = row.op;
      const std::string wantLeft = (row.want[i][0] == 'P' ? par : in.text.str()) + " " + op + " x";
      const std::string wantRight = "x " + op + " " + (row.want[i][1] == 'P' ? par : in.text.str());
      EXPECT_EQ(asLeft, wantLeft) << row.op << " over " << inner[i].name << " (left)";
      EXPECT_EQ(asRight, wantRight) << row.op << " over " << inner[i].name << " (right)";
    }
  }
}

TEST(BinaryExpr, AssociativityExamples) {
  Value a = reg("a", 1), b = reg("b", 2), c = reg("c", 3);
  struct Case {
    const char* op;
    Value left, right;
    const char* want;
  };
  // Subtraction groups to the left, so just its right operand needs parentheses; .. and ^ group to
  // the right and need them on the left. Comparisons are wrapped on both sides. The constant -2 is
  // wrapped under ^ because the power binds first: (-2) ^ 2 is 4, but -2 ^ 2 is -4.
  const Case cases[] = {
      {"-", a, binaryExpr("-", b, c, {}), "a - (b - c)"},
      {"-", binaryExpr("-", a, b, {}), c, "a - b - c"},
      {"..", binaryExpr("..", a, b, {}), c, "(a .. b) .. c"},
      {"..", a, binaryExpr("..", b, c, {}), "a .. b .. c"},
      {"<", binaryExpr("==", a, b, {}), c, "(a == b) < c"},
      {"==", a, binaryExpr("<", b, c, {}), "a == (b < c)"},
      {"^", binaryExpr("^", a, b, {}), c, "(a ^ b) ^ c"},
      {"^", a, binaryExpr("^", b, c, {}), "a ^ b ^ c"},
      {"^", lit("-2"), b, "(-2) ^ b"},
      {"or", binaryExpr("or", a, b, {}), c, "a or b or c"},
      {"or", a, binaryExpr("or", b, c, {}), "a or (b or c)"},
  };
  for (const Case& k : cases) EXPECT_EQ(binaryExpr(k.op, k.left, k.right, {}).text, k.want) << k.want;
}

TEST(BinaryExpr, CarriesEffectsRegistersLinesAndDepth) {
  Value l = call("f()", 4);
  l.stampLine(7);
  Value r = call("g()", 9);
  r.regs = flow::maskBits({3, 5});
  r.stampLine(5);
  r.depth = 3;
  Value v = binaryExpr("+", l, r, {12});
  EXPECT_EQ(v.text, "f() + g()");
  EXPECT_EQ(v.prec, 5);
  EXPECT_EQ(v.effects.toVector(), (std::vector<int>{4, 9, 12}));
  EXPECT_EQ(v.regs, flow::maskBits({3, 5}));
  EXPECT_EQ(v.startLine, 5);
  EXPECT_EQ(v.endLine, 7);
  EXPECT_EQ(v.depth, 4);
  EXPECT_EQ(v.origin, -1);
  EXPECT_TRUE(v.canInline);
}

TEST(BinaryExpr, CompoundTargets) {
  Value g = newValue("x", kPrecName);  // a global: no register
  Value one = lit("1");
  Value sum = binaryExpr("+", g, one, {3});
  EXPECT_EQ(sum.compoundOpText(), "+");
  EXPECT_EQ(sum.compoundLeft(), "x");
  EXPECT_EQ(sum.compoundRight(), "1");
  // The right text is kept without its parentheses.
  Value inner = binaryExpr("-", reg("b", 1), reg("c", 2), {});
  Value diff = binaryExpr("-", reg("self.count", 0), inner, {3});
  EXPECT_EQ(diff.text, "self.count - (b - c)");
  EXPECT_EQ(diff.compoundRight(), "b - c");
  for (const char* op : {"+", "-", "*", "/", "%", "^", "//"}) EXPECT_EQ(binaryExpr(op, g, one, {}).compoundOpText(), op);
  // Concatenation built by binaryExpr carries no compound mark; concatExpr is the one that sets
  // it.
  for (const char* op : {"and", "or", "==", "<", ".."}) EXPECT_TRUE(binaryExpr(op, g, reg("y", 1), {}).compoundOpText().empty()) << op;
  // The left side must also be fit to assign to in compound form: a call and an indexed element
  // both leave the mark empty, although + itself allows it.
  EXPECT_TRUE(binaryExpr("+", call("f()", 1), one, {}).compoundOpText().empty());
  EXPECT_TRUE(binaryExpr("+", reg("t[1]", 1), one, {}).compoundOpText().empty());
}

TEST(IsCompoundTarget, NamesAndOneFieldOnly) {
  // A single name or a name with one field passes; a second dot, an index, a call or an empty name
  // part does not. The text x appears twice with different answers, accepted as a register and
  // refused at kPrecAtom, so the precedence counts as well as the spelling.
  const std::pair<Value, bool> cases[] = {
      {reg("self.count", 0), true}, {reg("x", 0), true},         {reg("_a1", 0), true},
      {reg("_G.x.y", 0), false},    {reg("a[1]", 0), false},     {reg("a:b()", 0), false},
      {reg(".a", 0), false},        {reg("a.", 0), false},       {reg("a.1", 0), false},
      {lit("5"), false},            {expr("x", kPrecAtom), false}, {reg("", 0), false},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(isCompoundTarget(&v), want) << v.text;
  EXPECT_FALSE(isCompoundTarget(nullptr));
}

TEST(UnaryExpr, ParenthesesAndMinusSigns) {
  Value a = reg("a", 1), b = reg("b", 2);
  struct Case {
    const char* op;
    Value operand;
    const char* want;
  };
  // A minus before text that starts with a minus needs parentheses, because two dashes in a row
  // begin a Lua comment. Otherwise precedence decides: a ^ b at level 8 stays bare under the unary
  // level 7, while a * b at level 6 is wrapped. An ordering test such as a < b keeps its not and
  // is wrapped.
  const Case cases[] = {
      {"-", unaryExpr("-", reg("y", 3), {1}), "-(-y)"},
      {"-", lit("-math.pi"), "-(-math.pi)"},  // a constant, but not a number
      {"#", binaryExpr("..", a, b, {}), "#(a .. b)"},
      {"-", binaryExpr("^", a, b, {}), "-a ^ b"},
      {"-", binaryExpr("*", a, b, {}), "-(a * b)"},
      {"not", binaryExpr("<", a, b, {}), "not (a < b)"},
      {"not", binaryExpr("and", a, b, {}), "not (a and b)"},
      {"not", unaryExpr("not", a, {}), "not not a"},
      {"-", unaryExpr("not", a, {}), "-not a"},
      {"not", unaryExpr("-", a, {}), "not -a"},
      {"#", reg("t", 4), "#t"},
      {"not", choiceExprWithLines(a, b, reg("c", 3)), "not (if a then b else c)"},
  };
  for (const Case& k : cases) {
    Value v = unaryExpr(k.op, k.operand, {});
    EXPECT_EQ(v.text, k.want);
    EXPECT_EQ(v.prec, 7) << k.want;
  }
}

// Negating an equality test rewrites its operator instead of adding not. The result is therefore a
// comparison of level 3, not a unary expression of level 7, has no remembered operand, and keeps
// the comparison's depth of 2.
TEST(UnaryExpr, NotFlipsTopLevelEquality) {
  Value a = reg("a", 1), b = reg("b", 2);
  Value eq = binaryExpr("==", a, b, {});
  eq.stampLine(4);
  Value v = unaryExpr("not", eq, {});
  EXPECT_EQ(v.text, "a ~= b");
  EXPECT_EQ(v.prec, 3);
  EXPECT_EQ(v.negated(), nullptr);
  EXPECT_FALSE(v.firstRegs().has_value());
  EXPECT_EQ(v.startLine, 4);
  EXPECT_EQ(v.depth, 2);
  EXPECT_EQ(unaryExpr("not", binaryExpr("~=", a, b, {}), {}).text, "a == b");

  // Inside a call the comparison is an atom: "not" stays and remembers its operand.
  Value callEq = newValue("f(a == b)", kPrecName);
  callEq.bareLocal = true;
  Value n = unaryExpr("not", callEq, {});
  EXPECT_EQ(n.text, "not f(a == b)");
  ASSERT_NE(n.negated(), nullptr);
  EXPECT_EQ(n.negated()->text, "f(a == b)");
  EXPECT_TRUE(n.bareLocal);
  // With extra effects nothing is remembered.
  EXPECT_EQ(unaryExpr("not", callEq, {5}).negated(), nullptr);
  // A minus remembers no operand either, even without extra effects.
  EXPECT_EQ(unaryExpr("-", callEq, {}).negated(), nullptr);
}

TEST(FlipEquality, FirstTopLevelOperatorOnly) {
  struct Case {
    const char* text;
    const char* want;  // nullptr: nothing found
  };
  // Operators inside quotes, backticks or brackets are passed over, and an escaped quote does not
  // end its string: in the row with q the first == is still string content, so the second one is
  // flipped. The operator must have spaces around it, which is why a==b finds nothing. Of several
  // at the top level just the first changes.
  const Case cases[] = {
      {"a == b", "a ~= b"},
      {"a ~= b", "a == b"},
      {R"("x == y" == z)", R"("x == y" ~= z)"},
      {R"('x ~= y' ~= z)", R"('x ~= y' == z)"},
      {"`a == {b}` == c", "`a == {b}` ~= c"},
      {R"("q\" == " == z)", R"("q\" == " ~= z)"},
      {"(a == b)", nullptr},
      {"f(a == b) == c", "f(a == b) ~= c"},
      {"t[a == b] == {x == y}", "t[a == b] ~= {x == y}"},
      {"a) == (b", "a) ~= (b"},  // a stray closer never goes below depth 0
      {"a < b", nullptr},
      {"a==b", nullptr},
      {"a == b == c", "a ~= b == c"},
      {"", nullptr},
  };
  for (const Case& k : cases) {
    auto got = flipEquality(k.text);
    if (k.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << k.text;
    } else {
      // The check must end the test when nothing was found, because reading an empty optional on
      // the next line is undefined.
      ASSERT_TRUE(got.has_value()) << k.text;
      EXPECT_EQ(*got, k.want);
    }
  }
}

TEST(ConcatExpr, WrapsPartsBelowAdditionAndMarksCompounds) {
  Value a = reg("a", 1), b = reg("b", 2), c = reg("c", 3);
  Value inner = concatExpr(std::vector<Value>{a, b}, {4});
  EXPECT_EQ(inner.text, "a .. b");
  EXPECT_EQ(inner.prec, 4);
  EXPECT_EQ(inner.compoundOpText(), "..");
  EXPECT_EQ(inner.compoundLeft(), "a");
  EXPECT_EQ(inner.compoundRight(), "b");

  // Parts below the level of + are wrapped: the inner concatenation at 4 and the comparison at 3
  // get parentheses, b + c at 5 does not. The right text of the compound is all that follows the
  // first part, with those parentheses kept.
  Value outer = concatExpr(std::vector<Value>{a, inner, binaryExpr("+", b, c, {}), binaryExpr("==", b, c, {})}, {9});
  EXPECT_EQ(outer.text, "a .. (a .. b) .. b + c .. (b == c)");
  EXPECT_EQ(outer.compoundRight(), "(a .. b) .. b + c .. (b == c)");
  EXPECT_EQ(outer.effects.toVector(), (std::vector<int>{4, 9}));
  EXPECT_EQ(outer.depth, 3 + 1);

  // The first part is the assignment target of the compound form, so a call in that place leaves
  // no mark.
  EXPECT_TRUE(concatExpr(std::vector<Value>{call("f()", 1), a}, {}).compoundOpText().empty());
  // A single part comes back unchanged, extra effects dropped.
  Value only = concatExpr(std::vector<Value>{call("f()", 1)}, {8});
  EXPECT_EQ(only.text, "f()");
  EXPECT_EQ(only.effects.toVector(), (std::vector<int>{1}));
  // There is no value to give for an empty list, so it is reported as an internal fault.
  EXPECT_THROW(concatExpr(std::vector<Value>{}, {}), InternalFault);
}

TEST(ConcatExpr, MergesShortStringLiterals) {
  // When all parts merge, no concatenation is left: the result is an atom of level 9 and the
  // effect 3 passed in for the operation is dropped.
  Value v = concatExpr(std::vector<Value>{lit("\"ab\""), lit("\"c\\n\"")}, {3});
  EXPECT_EQ(v.text, "\"abc\\n\"");
  EXPECT_EQ(v.prec, 9);
  EXPECT_TRUE(v.effects.empty());
  // One register among the parts keeps this list from merging in normal mode, so even the
  // neighbours "a" and "b" stay separate.
  Value mixed = concatExpr(std::vector<Value>{lit("\"a\""), lit("\"b\""), reg("x", 1), lit("\"c\"")}, {3});
  EXPECT_EQ(mixed.text, "\"a\" .. \"b\" .. x .. \"c\"");
}

// In exact mode a part on a later source line starts a tagged continuation
// line, and only literals of one line merge.
TEST(ConcatExpr, ExactModeKeepsEachPartOnItsLine) {
  auto at = [](Value v, int line) {
    v.stampLine(line);
    return v;
  };
  const std::string tag5 = text::makeExactLineTag(5), tag6 = text::makeExactLineTag(6);
  Value laid = concatExpr(
      std::vector<Value>{at(reg("x", 1), 4), at(lit("\"a\""), 4), at(lit("\"b\""), 4), at(lit("\"c\""), 5), at(lit("\"d\""), 6)}, {3},
      text::ExactLineTags(true, true));
  EXPECT_EQ(laid.text, "x .. \"ab\"\n    " + tag5 + "\n    .. \"c\"\n    " + tag6 + "\n    .. \"d\"");
  EXPECT_EQ(laid.startLine, 4);
  EXPECT_EQ(laid.endLine, 6);
  // Parts of one line, or without lines, stay on one line; normal mode
  // merges the literals of different lines.
  EXPECT_EQ(concatExpr(std::vector<Value>{at(reg("x", 1), 4), at(lit("\"c\""), 4)}, {3}, text::ExactLineTags(true, true)).text, "x .. \"c\"");
  EXPECT_EQ(concatExpr(std::vector<Value>{reg("x", 1), at(lit("\"c\""), 7)}, {3}, text::ExactLineTags(true, true)).text, "x .. \"c\"");
  EXPECT_EQ(concatExpr(std::vector<Value>{at(lit("\"a\""), 4), at(lit("\"c\""), 5)}, {3}).text, "\"ac\"");
}

TEST(ValueHelpers, MergeLinesStampWrapAndSingle) {
  Value a = reg("a", 1), b = reg("b", 2);
  a.stampLine(0);
  EXPECT_EQ(a.startLine, 0);
  a.stampLine(6);
  a.stampLine(4);
  a.stampLine(9);
  EXPECT_EQ(a.startLine, 4);
  EXPECT_EQ(a.endLine, 9);

  Value odd = reg("o", 3);
  odd.startLine = 8;  // an end below the start is raised to it
  LineSpan s = mergeValueLines({&odd, nullptr, &b});
  EXPECT_EQ(s.start, 8);
  EXPECT_EQ(s.end, 8);
  s = mergeValueLines({&a, nullptr, &odd});
  EXPECT_EQ(s.start, 4);
  EXPECT_EQ(s.end, 9);
  s = mergeValueLines({nullptr, &b});
  EXPECT_EQ(s.start, 0);
  EXPECT_EQ(s.end, 0);

  Value c = call("f()", 7);
  // The expands mark makes single add parentheres, which in Lua cut a call down to one result;
  // setting multi as well turns that off.
  c.expands = true;
  EXPECT_EQ(c.single(), "(f())");
  c.multi = true;
  EXPECT_EQ(c.single(), "f()");
  // wrap adds parentheses when the value's precedence is below the given limit; an equal one stays
  // bare.
  EXPECT_EQ(b.wrap(10), "b");
  EXPECT_EQ(b.wrap(11), "(b)");

  // The two helpers differ in how they join effects {5} and {2, 5}. spreadValues sorts them and
  // drops duplicates, giving {2, 5}; mergeValues appends them in operand order, duplicates
  // included, and puts the extra effect last, giving {5, 2, 5, 1}.
  Value e1 = call("f()", 5), e2 = call("g()", 2);
  e2.effects.push_back(5);
  EffectsAndRegs spread = spreadValues({&e1, &e2, &a});
  EXPECT_EQ(spread.effects.toVector(), (std::vector<int>{2, 5}));
  EXPECT_EQ(spread.regs, flow::maskBit(1));
  EffectsAndRegs merged = mergeValues({&e1, &e2}, {1});
  EXPECT_EQ(merged.effects.toVector(), (std::vector<int>{5, 2, 5, 1}));
}

// In a fresh value -1 stands for no origin and no callee prototype, so a test for either must not
// treat 0 as absent.
TEST(ValueHelpers, FreshValueAndOperand) {
  Value v = newValue("x", 10);
  EXPECT_EQ(v.width, 1);
  EXPECT_TRUE(v.canInline);
  EXPECT_EQ(v.origin, -1);
  EXPECT_EQ(v.calleeProto, -1);
  EXPECT_TRUE(v.pure());
  Operand o = makeOperand(4, 17);
  EXPECT_EQ(o.reg, 4);
  EXPECT_EQ(o.pc, 17);
  EXPECT_EQ(o.width, 1);
  EXPECT_FALSE(o.prefix || o.pure || o.multi);
}

}  // namespace
}  // namespace mordwyn::decompiler::expr

namespace mordwyn::decompiler::expr {
namespace {

TEST(ValueRelease, LongChainsOfNotOperandsAndChoicePartsAreReleasedWithoutRecursion) {
  Value negs = reg("x", 1);
  // Each step makes the chain one link deeper. If a destructor released its link by calling the
  // next destructor, 100000 nested calls could exhaust the stack. The text stays fixed so that it
  // does not grow with the depth.
  for (int i = 0; i < 100000; ++i) {
    Value next = newValue("not x", kPrecUnary);
    next.setNegated(std::move(negs));
    negs = std::move(next);
  }
  Value copy = negs;  // shared, not deep-copied
  // Equal pointers show that both values refer to the same operand. Dropping negs afterwards must
  // leave the chain alive, because copy still holds it.
  EXPECT_EQ(copy.negated(), negs.negated());
  negs = reg("y", 2);
  copy = reg("z", 3);  // the last owner releases the whole chain

  Value chain = reg("e0", 1);
  for (int i = 0; i < 100000; ++i) {
    Value next = newValue("if c then t else e", kPrecIfElse);
    Value cond = reg("c", 2);
    // This has to come before chain is moved from on the next line. On even steps both the
    // condition and the else part lead to the earlier links, so a release that followed each route
    // separately would visit them over and over.
    if (i % 2 == 0) cond.setNegated(chain);  // both kinds of links mixed
    next.setChoice(ChoiceParts{std::move(cond), reg("t", 3), std::move(chain)});
    chain = std::move(next);
  }
  chain = reg("done", 0);
  // Getting here is the result being tested, since a release that overflowed the stack would end
  // the process before it.
  SUCCEED();
}

}  // namespace
}  // namespace mordwyn::decompiler::expr

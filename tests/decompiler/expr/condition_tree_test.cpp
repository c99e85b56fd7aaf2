/*
 * Exercises condition trees: a leaf holds both senses of one test as finished values, a group
 * joins nodes with "and" or "or", and negation swaps the senses and the operators. The tests build
 * leaves with truthLeaf or compareLeaf, nest them through group, and check what negate,
 * condBoolean, condLineBounds and renderCondWithLines make of them. A source line can sit on the
 * leaf and on its value, and these lines decide where rendered text breaks; 0 means unknown. The
 * last test repeats the walks on a very deep chain.
 */
#include "decompiler/expr/condition_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "decompiler/text/line_model.h"
#include "expr_test_values.h"
#include "support/line_markers.h"

namespace mordwyn::decompiler::expr {
namespace {

using exprtest::reg;
using exprtest::regAt;

// A truth-test leaf in the sense "x is truthy", on a source line (0: none).
CondLeaf truthOf(const std::string& name, int r, int line = 0) {
  // The line is set twice, on the value through regAt and on the leaf below, because the bounds of
  // a leaf are taken over both.
  CondLeaf l = truthLeaf(regAt(name, r, line), true);
  l.line = line;
  return l;
}

CondNode group(const char* op, std::vector<CondNode> items) { return CondNode(CondGroup{op, std::move(items)}); }

using testing::tag;

TEST(CondLeaf, TruthAndCompareLeaves) {
  Value x = reg("x", 1), a = reg("a", 2), b = reg("b", 3);
  struct Case {
    const char* name;
    CondLeaf leaf;
    const char* pos;
    const char* neg;
    // Entry 0 answers for pos and entry 1 for neg. "not x" yields true or false whatever x holds,
    // but plain x may be any value, so JUMPIF x expects {false, true}.
    std::array<bool, 2> boolean;
  };
  Value notX = unaryExpr("not", x, {});
  // The bool passed to compareLeaf exchanges the two senses and leaves the operands in place.
  // Equality has an opposite operator, so "a == b" swapped reads "a ~= b". An ordering is wrapped
  // instead: with NaN both "a < b" and "a >= b" are false, so "not (a < b)" must not turn into "a
  // >= b".
  const Case cases[] = {
      {"JUMPIF x", truthLeaf(x, true), "x", "not x", {false, true}},
      {"JUMPIFNOT x", truthLeaf(x, false), "not x", "x", {true, false}},
      {"JUMPIF not x", truthLeaf(notX, true), "not x", "x", {true, false}},
      {"JUMPIFNOT not x", truthLeaf(notX, false), "x", "not x", {false, true}},
      {"JUMPIFNOT a == b", truthLeaf(binaryExpr("==", a, b, {}), false), "a ~= b", "a == b", {true, false}},
      {"a == b", compareLeaf(a, "==", b, false, {}), "a == b", "a ~= b", {true, true}},
      {"a == b swapped", compareLeaf(a, "==", b, true, {}), "a ~= b", "a == b", {true, true}},
      {"a ~= b", compareLeaf(a, "~=", b, false, {}), "a ~= b", "a == b", {true, true}},
      {"a < b swapped", compareLeaf(a, "<", b, true, {}), "not (a < b)", "a < b", {true, true}},
      {"a <= b", compareLeaf(a, "<=", b, false, {}), "a <= b", "not (a <= b)", {true, true}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.leaf.pos.text, k.pos) << k.name;
    EXPECT_EQ(k.leaf.neg.text, k.neg) << k.name;
    EXPECT_EQ(k.leaf.boolean, k.boolean) << k.name;
    // Neither factory sets a line or the bare-local mark; a caller that needs them fills them in
    // afterwards, as truthOf does with the line.
    EXPECT_EQ(k.leaf.line, 0);
    EXPECT_FALSE(k.leaf.bareLocal);
  }
  // The "not x" side keeps x as its operand, so a second truth test does not stack "not".
  EXPECT_EQ(truthLeaf(truthLeaf(x, false).pos, false).pos.text, "x");
  // Both senses of an equality carry the extra effects.
  Value f = exprtest::call("f()", 3);
  // The call brings effect 3 and the comparison itself adds 8. The operand runs first, so 3 must
  // come before 8 in both senses.
  CondLeaf eq = compareLeaf(f, "==", b, false, {8});
  EXPECT_EQ(eq.pos.effects.toVector(), (std::vector<int>{3, 8}));
  EXPECT_EQ(eq.neg.effects.toVector(), (std::vector<int>{3, 8}));
  CondLeaf lt = compareLeaf(f, "<", b, false, {8});
  EXPECT_EQ(lt.neg.effects.toVector(), (std::vector<int>{3, 8}));
}

TEST(CondLeaf, NegatingTwiceGivesTheSameLeaf) {
  CondLeaf l = compareLeaf(reg("a", 1), "<", reg("b", 2), false, {});
  l.line = 7;
  l.bareLocal = true;
  l.bareReg = 4;
  // Only the senses change places. The line and the bare-local data describe where the test stands
  // and which register it reads, so they must survive a negation.
  CondLeaf once = l.negate();
  EXPECT_EQ(once.pos.text, "not (a < b)");
  EXPECT_EQ(once.line, 7);
  EXPECT_TRUE(once.bareLocal);
  EXPECT_EQ(once.bareReg, 4);
  CondLeaf t = truthOf("x", 1);
  CondLeaf tn = t.negate();
  // The boolean flags have to move together with the texts: {false, true} for "x" becomes {true,
  // false} for "not x".
  EXPECT_EQ(tn.boolean, (std::array<bool, 2>{true, false}));
  CondLeaf twice = tn.negate();
  EXPECT_EQ(twice.pos.text, t.pos.text);
  EXPECT_EQ(twice.neg.text, t.neg.text);
  EXPECT_EQ(twice.boolean, t.boolean);
}

TEST(CondGroup, DeMorganNegation) {
  // Negation turns "and" into "or", then does the same to each item in its old order: a gives "not
  // a", and (b or c) gives "not b and not c".
  CondNode tree = group("and", {truthOf("a", 1), group("or", {truthOf("b", 2), truthOf("c", 3)})});
  EXPECT_EQ(renderCondWithLines(tree).text, "a and (b or c)");
  CondNode neg = tree.negate();
  ASSERT_NE(neg.group(), nullptr);
  EXPECT_EQ(neg.group()->op, "or");
  ASSERT_EQ(neg.group()->items.size(), 2u);
  EXPECT_EQ(neg.group()->items[0].leaf()->pos.text, "not a");
  ASSERT_NE(neg.group()->items[1].group(), nullptr);
  EXPECT_EQ(neg.group()->items[1].group()->op, "and");
  Value r = renderCondWithLines(neg);
  EXPECT_EQ(r.text, "not a or not b and not c");
  // Precedence 1 is that of the outer "or". The inner "and" binds tighter, so the negated text
  // needs no parentheses although the original did.
  EXPECT_EQ(r.prec, 1);
  // The receiver is unchanged, and negating back restores it.
  EXPECT_EQ(renderCondWithLines(tree).text, "a and (b or c)");
  EXPECT_EQ(renderCondWithLines(neg.negate()).text, "a and (b or c)");
  // The group operation itself, and any op that is not "and" becomes "and".
  CondGroup g{"or", {truthOf("a", 1), truthOf("b", 2)}};
  EXPECT_EQ(g.negate().op, "and");
  EXPECT_EQ(renderCondWithLines(CondNode(g.negate())).text, "not a and not b");
  // An empty node stays empty when negated, so callers may negate a condition that is not there.
  EXPECT_FALSE(CondNode().negate());
}

TEST(CondGroup, ParenthesesOfNestedGroups) {
  CondNode andInOr = group("or", {group("and", {truthOf("a", 1), truthOf("b", 2)}), truthOf("c", 3)});
  CondNode orInAnd = group("and", {truthOf("a", 1), group("or", {truthOf("b", 2), truthOf("c", 3)})});
  CondNode orInOr = group("or", {truthOf("a", 1), group("or", {truthOf("b", 2), truthOf("c", 3)})});
  // An if-else expression runs as far right as it can. Without its parentheses, "and x == y" would
  // become part of the else branch.
  CondNode choiceLeaf = group("and", {CondNode(truthLeaf(newValue("if p then q else r", kPrecIfElse), true)),
                                      CondNode(compareLeaf(reg("x", 4), "==", reg("y", 5), false, {}))});
  EXPECT_EQ(renderCondWithLines(andInOr).text, "a and b or c");
  EXPECT_EQ(renderCondWithLines(orInAnd).text, "a and (b or c)");
  // An "or" inside an "or" is written flat, since grouping does not change which operand the chain
  // yields.
  EXPECT_EQ(renderCondWithLines(orInOr).text, "a or b or c");
  EXPECT_EQ(renderCondWithLines(choiceLeaf).text, "(if p then q else r) and x == y");
}

TEST(CondBoolean, LeavesAndGroups) {
  CondNode cmp = CondNode(compareLeaf(reg("a", 1), "<", reg("b", 2), false, {}));
  CondNode bare = CondNode(truthOf("x", 3));
  CondNode negBare = bare.negate();  // "not x" always yields a boolean
  EXPECT_TRUE(condBoolean(cmp));
  EXPECT_FALSE(condBoolean(bare));
  EXPECT_TRUE(condBoolean(negBare));
  // "and" and "or" return one of their operands, not a fresh boolean. When a < b holds, this group
  // yields x itself, so a single non-boolean item spoils the whole group.
  EXPECT_FALSE(condBoolean(group("and", {cmp, bare})));
  EXPECT_TRUE(condBoolean(group("and", {cmp, negBare})));
  EXPECT_FALSE(condBoolean(group("or", {cmp, group("and", {negBare, bare})})));
  // With no items there is nothing to spoil the answer, so an empty group counts as boolean,
  // whereas an empty node has no answer and throws.
  EXPECT_TRUE(condBoolean(group("and", {})));
  EXPECT_THROW(condBoolean(CondNode()), InternalFault);
}

TEST(CondLineBounds, LeavesAndGroups) {
  // Sets the value's span and the leaf's own line independently, so the table can make them
  // disagree.
  auto leafWith = [](int start, int end, int line) {
    CondLeaf l = truthLeaf(reg("x", 1), true);
    l.pos.startLine = start;
    l.pos.endLine = end;
    l.line = line;
    return CondNode(l);
  };
  struct Case {
    CondNode node;
    int first, last;
  };
  const Case cases[] = {
      {CondNode(), 0, 0},
      {leafWith(0, 0, 0), 0, 0},
      {leafWith(0, 0, 5), 5, 5},
      {leafWith(3, 7, 5), 3, 7},
      {leafWith(3, 7, 9), 3, 9},
      {leafWith(6, 6, 2), 2, 6},
      {group("or", {leafWith(0, 0, 0), leafWith(8, 9, 0), leafWith(4, 4, 0)}), 4, 9},
      {group("and", {leafWith(0, 0, 0), group("or", {leafWith(0, 0, 0), leafWith(0, 0, 12)})}), 12, 12},
      {group("and", {}), 0, 0},
  };
  for (const Case& k : cases) {
    LineSpan s = condLineBounds(k.node);
    EXPECT_EQ(s.start, k.first);
    EXPECT_EQ(s.end, k.last);
  }
}

TEST(RenderCond, LineLayouts) {
  struct Case {
    const char* name;
    CondNode node;
    // With markers on, a tag line for the coming source line is expected before each broken-off
    // item; the break itself is the same without them.
    bool markers;
    std::string want;
    int start, end;
  };
  const Case cases[] = {
      {"leaf", CondNode(truthOf("a", 1, 3)), false, "a", 3, 3},
      {"one line", group("or", {truthOf("a", 1, 3), truthOf("b", 2, 3)}), false, "a or b", 3, 3},
      {"two lines", group("or", {truthOf("a", 1, 3), truthOf("b", 2, 5)}), false, "a\n    or b", 3, 5},
      {"two lines, markers", group("or", {truthOf("a", 1, 3), truthOf("b", 2, 5)}), true,
       "a\n    " + tag(5) + "\n    or b", 3, 5},
      {"no lines", group("and", {truthOf("a", 1), truthOf("b", 2)}), true, "a and b", 0, 0},
      {"unknown line in between", group("and", {truthOf("a", 1, 3), truthOf("b", 2), truthOf("c", 3, 4)}), false,
       "a and b\n    and c", 3, 4},
      {"earlier line stays", group("and", {truthOf("a", 1, 6), truthOf("b", 2, 4)}), false, "a and b", 4, 6},
      {"three lines", group("and", {truthOf("a", 1, 2), truthOf("b", 2, 3), truthOf("c", 3, 4)}), true,
       "a\n    " + tag(3) + "\n    and b\n    " + tag(4) + "\n    and c", 2, 4},
      {"nested group on its own line",
       group("and", {truthOf("a", 1, 2), group("or", {truthOf("b", 2, 4), truthOf("c", 3, 4)})}), false,
       "a\n    and (b or c)", 2, 4},
  };
  for (const Case& k : cases) {
    Value v = renderCondWithLines(k.node, text::ExactLineTags(k.markers, true));
    EXPECT_EQ(v.text, k.want) << k.name;
    EXPECT_EQ(v.startLine, k.start) << k.name;
    EXPECT_EQ(v.endLine, k.end) << k.name;
  }
}

TEST(RenderCond, LinesFromBoundsWhenTheRenderedValueHasNone) {
  // The tested values carry no lines; the leaves' own lines decide.
  CondLeaf a = truthLeaf(reg("a", 1), true), b = truthLeaf(reg("b", 2), true);
  a.line = 3;
  b.line = 6;
  Value v = renderCondWithLines(group("or", {CondNode(a), CondNode(b)}));
  EXPECT_EQ(v.text, "a\n    or b");
  EXPECT_EQ(v.startLine, 3);
  EXPECT_EQ(v.endLine, 6);
}

TEST(RenderCond, BareLocalJoinsTheItemThatReadsIt) {
  // The mark and the register are set by hand because truthLeaf leaves both unset; bareReg is what
  // the following item's register mask is matched against.
  auto bare = [](const char* name, int r, int line) {
    CondLeaf l = truthOf(name, r, line);
    l.bareLocal = true;
    l.bareReg = r;
    return CondNode(l);
  };
  // The mask is given separately from the text, so the cases depend on the registers an item reads
  // and not on how its name is spelled.
  auto readsAt = [](const char* text, flow::RegMask regs, int line) {
    CondLeaf l = truthLeaf(newValue(text, kPrecName), true);
    l.pos.regs = regs;
    l.pos.stampLine(line);
    l.line = line;
    return CondNode(l);
  };
  struct Case {
    const char* name;
    CondNode node;
    std::string want;
  };
  const Case cases[] = {
      {"reads it", group("and", {bare("x", 1, 4), readsAt("x.enabled", flow::maskBit(1), 5)}), "x and x.enabled"},
      {"reads another", group("and", {bare("x", 1, 4), readsAt("y.enabled", flow::maskBit(2), 5)}), "x\n    and y.enabled"},
      {"not the next line", group("and", {bare("x", 1, 3), readsAt("x.enabled", flow::maskBit(1), 5)}),
       "x\n    and x.enabled"},
      {"not bare", group("and", {CondNode(truthOf("x", 1, 4)), readsAt("x.enabled", flow::maskBit(1), 5)}),
       "x\n    and x.enabled"},
      {"chained", group("and", {bare("x", 1, 5), bare("x", 1, 5), readsAt("x.y", flow::maskBit(1), 6)}), "x and x and x.y"},
      {"chain broken", group("and", {bare("x", 1, 4), bare("x", 1, 5), readsAt("x.y", flow::maskBit(1), 6)}),
       "x\n    and x and x.y"},
  };
  for (const Case& k : cases) EXPECT_EQ(renderCondWithLines(k.node).text, k.want) << k.name;
}

TEST(RenderCond, FirstLineRegistersAndEffects) {
  CondLeaf a = truthOf("a", 1, 3), b = truthOf("b", 2, 3), c = truthOf("c", 3, 4);
  a.pos.effects = {9};
  b.pos.effects = {2};
  Value oneLine = renderCondWithLines(group("and", {CondNode(a), CondNode(b)}));
  // Text without a break has no separate first-line mask; regs already covers it.
  EXPECT_FALSE(oneLine.firstRegs().has_value());
  EXPECT_EQ(oneLine.regs, flow::maskBits({1, 2}));
  EXPECT_EQ(oneLine.effects.toVector(), (std::vector<int>{9, 2}));  // item order, not sorted
  EXPECT_EQ(oneLine.depth, 0);

  Value broken = renderCondWithLines(group("and", {CondNode(a), CondNode(b), CondNode(c)}));
  EXPECT_EQ(broken.text, "a and b\n    and c");
  EXPECT_TRUE(broken.firstRegs().has_value());
  // The first line is "a and b", so register 3, read by c on the second line, shows up only in the
  // full mask.
  EXPECT_EQ(broken.firstRegs(), flow::maskBits({1, 2}));
  EXPECT_EQ(broken.regs, flow::maskBits({1, 2, 3}));

  // A multi-line item ends the first line: what follows it on its last line does not count.
  CondLeaf d = truthOf("d", 4, 4);
  Value outer = renderCondWithLines(group("or", {group("and", {CondNode(a), CondNode(c)}), CondNode(d)}));
  EXPECT_EQ(outer.text, "a\n    and c or d");
  EXPECT_TRUE(outer.firstRegs().has_value());
  EXPECT_EQ(outer.firstRegs(), flow::maskBit(1));
}

// A chain of alternating groups as deep as hostile bytecode can make one;
// the leaves are shared, as the structuring code shares subtrees.
CondNode deepTree(int depth) {
  const CondNode first = CondNode(truthOf("x", 1, 2)), second = CondNode(truthOf("y", 2, 51));
  CondNode node = CondNode(truthOf("z", 0, 1));
  for (int i = 0; i < depth; ++i) node = group(i % 2 ? "and" : "or", {i % 3 ? first : second, node});
  return node;
}

TEST(CondTree, DeepTreesAreWalkedWithoutRecursion) {
  // A walk using one stack frame per level would risk exhausting the stack at this depth.
  CondNode tree = deepTree(100000);
  CondNode neg = tree.negate();
  EXPECT_EQ(tree.group()->op, "and");  // the outermost of an even count
  EXPECT_EQ(neg.group()->op, "or");
  EXPECT_FALSE(condBoolean(tree));
  LineSpan s = condLineBounds(neg);
  EXPECT_EQ(s.start, 1);
  EXPECT_EQ(s.end, 51);
  CondGroup g = *tree.group();
  EXPECT_EQ(g.negate().op, "or");
  // Letting go of the trees is part of the check, because destroying such a chain must not recurse
  // either. The copied group holds items of its own, so it is emptied as well.
  tree = CondNode();
  neg = CondNode();
  g.items.clear();

  // Rendering copies each level's text into the next, so it is checked at a smaller depth.
  Value r = renderCondWithLines(deepTree(1000), text::ExactLineTags(true, true));
  EXPECT_EQ(r.startLine, 1);
  EXPECT_EQ(r.endLine, 51);
  // The last step is 999, a multiple of 3, so the outermost group starts with the leaf y.
  EXPECT_TRUE(r.text.starts_with("y"));
}

}  // namespace
}  // namespace mordwyn::decompiler::expr

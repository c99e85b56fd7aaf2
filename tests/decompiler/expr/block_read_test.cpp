// The statement block's read side: folding in effect order, the folding
// restrictions, open-list reads and line markers.

#include <gtest/gtest.h>

#include "decompiler/expr/block.h"
#include "expr_test_values.h"
#include "fake_function.h"

namespace mordwyn::decompiler::expr {
namespace {

using exprtest::call;
using exprtest::FakeFunction;
using testing::abc;
using testing::ad;

Operand at(int reg, int pc) { return makeOperand(reg, pc); }

// 0 r0 = 1; 1 r1 = r0; 2 r2 = r0; 3 r3 = r<consumed>; 4 r4 = r<kept> + r3; 5 return r4
FakeFunction consumerOf(int consumed) {
  const int kept = consumed == 1 ? 2 : 1;
  return FakeFunction({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::MOVE, 2, 0), abc(bytecode::op::MOVE, 3, consumed),
                       abc(bytecode::op::ADD, 4, kept, 3), abc(bytecode::op::RETURN, 4, 2)});
}

TEST(BlockTake, EffectsOfFoldedAndWrittenValuesStayInProgramOrder) {
  struct Case {
    int consumed;
    std::string operandText;
    text::Lines lines;
  } cases[] = {
      // r2 folds; r1's earlier effect is written before the consumer's statement.
      {2, "g()", {"r1 = f()", "h(g())"}},
      // r1 cannot fold while r2's effect lies after r1's: r1 is written first,
      // read by name, and r2 is written before the consumer.
      {1, "r1", {"r1 = f()", "r2 = g()", "h(r1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.consumed);
    FakeFunction fn = consumerOf(c.consumed);
    Block b = newBlock(fn, 0, 6);
    ASSERT_TRUE(b.define(1, call("f()", 1), 1).ok());
    ASSERT_TRUE(b.define(2, call("g()", 2), 2).ok());
    ASSERT_EQ(b.pendingRegisters().size(), 2u);
    const Operand ops[] = {at(c.consumed, 3)};
    auto vals = b.take(ops, {3});
    ASSERT_TRUE(vals.ok()) << vals.error().message;
    EXPECT_EQ((*vals)[0].text, c.operandText);
    EffectList effects = (*vals)[0].effects;
    effects.push_back(3);
    ASSERT_TRUE(b.statementAt("h(" + (*vals)[0].text + ")", effects, 3, 3).ok());
    EXPECT_EQ(b.lines(), c.lines);
    EXPECT_TRUE(b.pendingRegisters().empty());
  }
}

TEST(BlockTake, ARegisterReadTwiceIsNeverFolded) {
  // 0 r0 = 1; 1 r1 = r0; 2 r2 = r1 + r1; 3 return r2
  FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::ADD, 2, 1, 1), abc(bytecode::op::RETURN, 2, 2)});
  Block b = newBlock(fn, 0, 4);
  ASSERT_TRUE(b.define(1, exprtest::reg("x", 0), 1).ok());
  const Operand ops[] = {at(1, 2), at(1, 2)};
  auto vals = b.take(ops, {2});
  ASSERT_TRUE(vals.ok());
  EXPECT_EQ((*vals)[0].text, "r1");
  EXPECT_EQ((*vals)[1].text, "r1");
  EXPECT_EQ(b.lines(), (text::Lines{"r1 = x"}));
}

TEST(BlockInlinable, DepthPrefixPurityAndShape) {
  // 0 r0 = 1; 1 r1 = r0; 2 r2 = r1; 3 return r2
  struct Case {
    std::string name;
    Value v;
    Operand op;
    bool folds;
  };
  auto deep = [](int depth) {
    Value v = exprtest::reg("a + b", 0);
    v.depth = depth;
    return v;
  };
  auto withPrefix = [](Operand o) {
    o.prefix = true;
    return o;
  };
  auto withPure = [](Operand o) {
    o.pure = true;
    return o;
  };
  Value notInline = exprtest::reg("x", 0);
  notInline.canInline = false;
  const Case cases[] = {
      {"depth 31", deep(31), at(1, 2), true},
      {"depth 32", deep(32), at(1, 2), false},
      {"not inline", notInline, at(1, 2), false},
      {"constructor text under a prefix", newValue("{1, 2}", kPrecAtom), withPrefix(at(1, 2)), false},
      {"function literal under a prefix", newValue("function() end", kPrecAtom), withPrefix(at(1, 2)), false},
      {"constructor text elsewhere", newValue("{1, 2}", kPrecAtom), at(1, 2), true},
      {"name under a prefix", exprtest::reg("x", 0), withPrefix(at(1, 2)), true},
      {"call where only pure values go", call("f()", 1), withPure(at(1, 2)), false},
      {"call elsewhere", call("f()", 1), at(1, 2), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::MOVE, 2, 1), abc(bytecode::op::RETURN, 2, 2)});
    Block b = newBlock(fn, 0, 4);
    ASSERT_TRUE(b.define(1, c.v, 1).ok());
    ASSERT_EQ((b.hasPending(1) ? 1u : 0u), 1u);
    const Operand ops[] = {c.op};
    EXPECT_EQ(b.inlinable(c.op, (*b.pendingAt(1)), ops, {}), c.folds);
    auto vals = b.take(ops, {2});
    ASSERT_TRUE(vals.ok());
    EXPECT_EQ((*vals)[0].text == "r1", !c.folds);
  }
}

TEST(BlockTake, AValueStillLiveAfterTheConsumerIsNotFolded) {
  // 0 r0 = 1; 1 r1 = r0; 2 r2 = r1; 3 r3 = r1 + r2; 4 return r3
  FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::MOVE, 2, 1), abc(bytecode::op::ADD, 3, 1, 2),
                   abc(bytecode::op::RETURN, 3, 2)});
  Block b = newBlock(fn, 0, 5);
  ASSERT_TRUE(b.define(1, exprtest::reg("x", 0), 1).ok());
  const Operand ops[] = {at(1, 2)};
  EXPECT_FALSE(b.inlinable(ops[0], (*b.pendingAt(1)), ops, {}));
  EXPECT_TRUE(b.inlinable(ops[0], (*b.pendingAt(1)), ops, flow::maskBit(1)));  // allowed to stay live
}

TEST(BlockTake, OpenListAndRegisterChecks) {
  FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::RETURN, 0, 2)}, 8);
  Block b = newBlock(fn, 0, 2);
  const Operand outside[] = {at(8, 1)};
  auto bad = b.take(outside);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "Invalid register 8 (stack size 8)");
  EXPECT_FALSE(bad.error().isUnstructured());

  ASSERT_TRUE(b.assignAndTrackTail(4, exprtest::openList("f()"), {}).ok());
  const Operand fixed[] = {at(5, 1)};
  auto crossing = b.take(fixed);
  ASSERT_FALSE(crossing.ok());
  EXPECT_EQ(crossing.error().message, "Open result list is read as a fixed register");
  EXPECT_TRUE(crossing.error().isUnstructured());
  const Operand below[] = {at(3, 1)};
  EXPECT_TRUE(b.take(below).ok());
}

TEST(BlockRead, OpenListReadsUnpackThePackedListOnce) {
  FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::RETURN, 0, 2)});
  Block b = newBlock(fn, 0, 2);
  Operand multi = at(6, 1);
  multi.multi = true;
  ASSERT_TRUE(b.assignAndTrackTail(4, exprtest::openList("f()"), {}).ok());
  auto v = b.read(multi);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->text, "table.unpack(r_multi, 3, r_multi.n)");
  EXPECT_TRUE(v->multi && v->expands);
  EXPECT_EQ(v->prec, kPrecName);
  EXPECT_FALSE(b.hasOpenList());
  EXPECT_EQ(fn.ledger().helpers(), (std::vector<std::string>{"multi"}));
  auto again = b.read(multi);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "Variable-length operand has no producer");

  ASSERT_TRUE(b.assignAndTrackTail(7, exprtest::openList("f()"), {}).ok());
  auto before = b.read(multi);
  ASSERT_FALSE(before.ok());
  EXPECT_EQ(before.error().message, "Open result list starts after its consumer");

  Operand tuple = at(2, 1);
  tuple.width = 2;
  auto t = b.read(tuple);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message, "Tuple operand has no producer");
}

TEST(BlockRead, AReadThatAnOpenCaptureReachesCarriesItsPosition) {
  FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::RETURN, 1, 2)});
  fn.f.exposedIn.slot(1).add(0);
  Block b = newBlock(fn, 0, 3);
  auto exposed = b.read(at(0, 1));
  ASSERT_TRUE(exposed.ok());
  EXPECT_EQ(exposed->effects, (EffectList{1}));
  EXPECT_EQ(exposed->regs, flow::maskBit(0));
  auto plainRead = b.read(at(1, 2));
  ASSERT_TRUE(plainRead.ok());
  EXPECT_TRUE(plainRead->effects.empty());
}

TEST(BlockTake, ABoxReadBeforeAFoldedCallIsOrderedAtTheConsumer) {
  // 0 r0 = 1; 1 r1 = f(); 2 r2 = r0 + r1 (or r1 + r0); 3 return r2. A box is
  // indexed where it stands in the text, while the code reads it at 2, after
  // the call: a call to its right is written out first. A plain local is
  // read by the consumer itself, and a box no open capture reaches cannot change.
  struct Case {
    const char* what;
    bool boxed, exposed, callFirst;
    std::string left, right;
    text::Lines lines;
  } cases[] = {
      {"box read left of the call", true, true, false, "r0[1]", "r1", {"r1 = f()"}},
      {"plain local", false, true, false, "r0", "f()", {}},
      {"box no capture reaches", true, false, false, "r0[1]", "f()", {}},
      {"call left of the box read", true, true, true, "f()", "r0[1]", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::ADD, 2, 0, 1),
                     abc(bytecode::op::RETURN, 2, 2)});
    if (c.boxed) fn.frame().boxed = flow::maskBit(0);
    if (c.exposed) fn.f.exposedIn.slot(2).add(0);
    Block b = newBlock(fn, 0, 4);
    ASSERT_TRUE(b.define(1, call("f()", 1), 1).ok());
    const Operand box = at(0, 2), result = at(1, 2);
    const Operand leftFirst[] = {box, result}, callFirst[] = {result, box};
    auto vals = b.take(c.callFirst ? std::span<const Operand>(callFirst) : std::span<const Operand>(leftFirst));
    ASSERT_TRUE(vals.ok()) << vals.error().message;
    EXPECT_EQ((*vals)[0].text, c.left);
    EXPECT_EQ((*vals)[1].text, c.right);
    EXPECT_EQ(b.lines(), c.lines);
  }
}

TEST(BlockTake, ACopyOfAnAssignableLocalIsReadWhereTheOperatorRuns) {
  // 0 r0 = 1; 1 r1 = r0; 2 r2 = f(); 3 r3 = r1 + r2. Compiled again, an
  // operator reads a local operand itself, after the call to its right, so
  // a copy of a local a closure may assign is written out first; a call's
  // arguments are moved in order, and a local nothing else assigns folds.
  struct Case {
    const char* what;
    bool exposed, atConsumer, copyWritten;
  } cases[] = {
      {"operator, assignable local", true, true, true},
      {"call argument, assignable local", true, false, false},
      {"operator, local nothing else assigns", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::MOVE, 2, 0),
                     abc(bytecode::op::ADD, 3, 1, 2), abc(bytecode::op::RETURN, 3, 2)});
    if (c.exposed) fn.f.exposedIn.slot(1).add(0);
    Block b = newBlock(fn, 0, 5);
    auto copy = b.read(at(0, 1));
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(copy->exposedLocal, c.exposed);
    ASSERT_TRUE(b.define(1, std::move(*copy), 1).ok());
    ASSERT_TRUE(b.define(2, call("f()", 2), 2).ok());
    Operand left = at(1, 3), right = at(2, 3);
    left.readAtConsumer = right.readAtConsumer = c.atConsumer;
    const Operand ops[] = {left, right};
    auto vals = b.take(ops);
    ASSERT_TRUE(vals.ok()) << vals.error().message;
    EXPECT_EQ((*vals)[0].text == "r0", !c.copyWritten) << (*vals)[0].text;
    EXPECT_EQ((*vals)[1].text, "f()");
    EXPECT_EQ(b.lines().empty(), !c.copyWritten);
  }
}

TEST(BlockTake, UnorderableEffectsFail) {
  // The consumer's own effect lies before the folded value's, and nothing can be written out:
  // the only pending value is protected.
  FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::MOVE, 2, 1), abc(bytecode::op::RETURN, 2, 2)});
  Block b = newBlock(fn, 0, 4);
  ASSERT_TRUE(b.define(1, call("f()", 1), 1).ok());
  const Operand ops[] = {at(1, 2)};
  auto r = b.take(ops, {0}, false, {}, flow::maskBit(1));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Expression effects cannot be ordered");
}

TEST(BlockLines, SentinelsInNormalModeAndTagsInExactMode) {
  std::vector<std::int64_t> lines(3, 1);
  FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), ad(bytecode::op::LOADN, 1, 1), abc(bytecode::op::RETURN, 0, 1)}, 8, 0, lines);
  auto stmt = [](Block& b, const char* text, int line) {
    ASSERT_TRUE(b.statementAtBounds(text, {}, 0, 0, false, line, 0).ok());
  };
  const std::string gap(text::lineGapSentinel);
  {
    Block b = newBlock(fn, 0, 3);
    stmt(b, "a()", 3);
    stmt(b, "b()", 5);  // a blank line in between
    stmt(b, "c()", 6);  // adjacent
    b.emit("end");
    stmt(b, "d()", 9);  // first statement after raw text
    b.emitLineGap(12, 12);
    b.emitLineGap(15, 15);  // a second gap in a row
    stmt(b, "e()", 18);
    EXPECT_EQ(b.lines(), (text::Lines{"a()", gap, "b()", "c()", "end", "d()", gap, "e()"}));
  }
  {
    fn.frame().exact = true;
    Block b = newBlock(fn, 0, 3);
    stmt(b, "a()", 7);
    stmt(b, "b()", 7);
    EXPECT_EQ(b.lines(), (text::Lines{text::makeExactLineTag(7), "a()", text::makeExactLineTag(7), "b()"}));
  }
}

TEST(BlockLines, LineRangeAndValidLines) {
  std::vector<std::int64_t> lines = {10, 12, 11, 0};
  FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::LOADN, 2, 1), abc(bytecode::op::RETURN, 0, 1)}, 8, 0,
                  lines);
  Block b = newBlock(fn, 0, 4);
  const int effects[] = {2};
  EXPECT_EQ(b.lineRange(0, 1, true, {}), (std::pair<int, int>{10, 12}));
  EXPECT_EQ(b.lineRange(1, 1, true, effects), (std::pair<int, int>{11, 12}));
  EXPECT_EQ(b.lineRange(0, 0, false, effects), (std::pair<int, int>{11, 11}));
  EXPECT_EQ(b.validSourceLine(3), 0);
  fn.frame().main = false;
  fn.bc.protos[0].lineDefined = 11;
  EXPECT_EQ(b.validSourceLine(0), 0);  // before the function's first line
  EXPECT_EQ(b.validSourceLine(1), 12);
  fn.bc.protos[0].lineInfo.pop_back();  // no longer a line for every word
  EXPECT_EQ(b.lineRange(0, 1, true, {}), (std::pair<int, int>{0, 0}));
}

TEST(BlockPending, CoveringAndReaders) {
  FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::RETURN, 0, 2)});
  Block b = newBlock(fn, 0, 2);
  Value wide = newValue("f()", kPrecName);
  wide.width = 3;
  b.keepPending(2, wide);
  b.keepPending(6, exprtest::reg("r1 + 1", 1));
  Value multi = newValue("g()", kPrecName);
  multi.multi = true;
  b.keepPending(7, multi);
  EXPECT_EQ(b.covering(4, 1).toVector(), (std::vector<int>{2}));
  EXPECT_EQ(b.covering(5, 3).toVector(), (std::vector<int>{6}));
  EXPECT_EQ(b.covering(0, 2).toVector(), (std::vector<int>{}));
  ASSERT_TRUE(b.flushReaders(1, 1).ok());
  EXPECT_EQ((b.hasPending(6) ? 1u : 0u), 0u);
  EXPECT_EQ(b.lines(), (text::Lines{"r6 = r1 + 1"}));
}

}  // namespace
}  // namespace mordwyn::decompiler::expr

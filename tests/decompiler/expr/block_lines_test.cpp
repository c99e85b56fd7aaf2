// Folding a pending value into a reader on a later source line.

#include <gtest/gtest.h>

#include "decompiler/expr/block.h"
#include "expr_test_values.h"
#include "fake_function.h"

namespace mordwyn::decompiler::expr {
namespace {

using exprtest::FakeFunction;
using testing::abc;
using testing::ad;

// An open constructor for the rules that only ask whether one is open.
int openStorage;
Value openConstructor(int origin, int last) {
  Value v = newValue("{}", kPrecAtom);
  v.setTable(std::shared_ptr<TableBuilder>(reinterpret_cast<TableBuilder*>(&openStorage), [](TableBuilder*) {}));
  v.origin = origin;
  v.lastPC = last;
  return v;
}

Value temporary(int pc) {
  Value v = exprtest::reg("r0.x", 0);
  v.origin = v.lastPC = pc;
  return v;
}

TEST(SingleUseAfter, OneReaderOrNone) {
  // 0 r1 = 1; 1..6 r3 = 1; 7 r2 = r1 + r1; 8 r3 = 1; 9 r4 = r<b> + r2; 10 return r4
  for (int b : {1, 2}) {
    std::vector<std::uint32_t> code = {ad(bytecode::op::LOADN, 1, 1)};
    for (int i = 1; i <= 6; ++i) code.push_back(ad(bytecode::op::LOADN, 3, 1));
    code.push_back(abc(bytecode::op::ADD, 2, 1, 1));
    code.push_back(ad(bytecode::op::LOADN, 3, 1));
    code.push_back(abc(bytecode::op::ADD, 4, b, 2));
    code.push_back(abc(bytecode::op::RETURN, 4, 2));
    FakeFunction fn(code);
    Block blk = newBlock(fn, 0, 11);
    Value v = temporary(0);
    const auto use = blk.singleUseAfter(v, 1);
    SCOPED_TRACE(b);
    if (b == 2) {
      EXPECT_EQ(use, 7);  // one reader at 7, reading the register twice
    } else {
      EXPECT_EQ(use, std::nullopt);  // readers at 7 and 9
    }
    v.lastPC = 7;  // readers up to the value's last change do not count
    const auto later = blk.singleUseAfter(v, 1);
    EXPECT_EQ(later, b == 1 ? std::optional<int>(9) : std::nullopt);
  }
}

TEST(HasPendingTableStore, AStoreAheadUnlessSkippedOrPreceded) {
  // 0 r1 = {}; 1 r2 = 5; 2 <between>; 3 r1[1] = r2; 4 return r1
  struct Case {
    std::string name;
    std::uint32_t between;
    bool pending;
  } cases[] = {
      {"nothing in between", ad(bytecode::op::LOADN, 3, 1), true},
      {"a forward jump skips the store", ad(bytecode::op::JUMPIF, 2, 1), false},
      {"the table is read first", abc(bytecode::op::MOVE, 3, 1), false},
      {"a return comes first", abc(bytecode::op::RETURN, 0, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFunction fn({abc(bytecode::op::LOADNIL, 1), ad(bytecode::op::LOADN, 2, 5), c.between, abc(bytecode::op::SETTABLEN, 2, 1, 0),
                     abc(bytecode::op::RETURN, 1, 2)});
    Block b = newBlock(fn, 0, 5);
    EXPECT_EQ(b.hasPendingTableStore(1, 1), c.pending);
    EXPECT_FALSE(b.hasPendingTableStore(1, 4));
    EXPECT_FALSE(b.hasPendingTableStore(2, 1));
  }
}

TEST(CanInlineAcrossLines, TemporaryReadOnceOnALaterLine) {
  // params r0..r2; 0 r1 = r0.x (line 1); 1 <call statement or call> (line 1); 2 rX = r1 + r0 (line 2); 3 return
  struct Case {
    std::string name;
    int written;
    bool exact;
    bool callStatement;
    bool pinned;
    bool allowed;
  } cases[] = {
      {"reader writes below", 0, false, false, false, true},
      {"reader writes the register itself", 1, false, false, false, true},
      {"the same in exact mode", 1, true, false, false, false},
      {"reader writes only above", 3, false, false, false, false},
      {"a call statement in between", 0, false, true, false, false},
      {"a pinned register", 0, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFunction fn({abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::CALL, 2, 1, c.callStatement ? 1 : 2), abc(bytecode::op::ADD, c.written, 1, 0),
                     abc(bytecode::op::RETURN, c.written, 2)},
                    8, 3, {1, 1, 2, 2});
    fn.frame().exact = c.exact;
    Block b = newBlock(fn, 0, 4);
    if (c.pinned) exprtest::pin(b, 1);
    const Value v = temporary(0);
    EXPECT_EQ(b.canInlineAcrossLines(1, v, 2, 2), c.allowed);
    EXPECT_EQ(b.mustFlushBeforeLine(1, v, 2, 2), !c.allowed);
    EXPECT_TRUE(b.canInlineAcrossLines(1, v, 1, 2));  // same line
  }
}

TEST(CanInlineAcrossLines, ATestReaderCountsTheWritesOfTheCodeItGuards) {
  // params r0..r3; 0 r1 = r0.x (line 1); 1 if r1 then (line 2); 2 r<X> = 1; 3 r<Y> = 1 (after the guarded code); 4 return
  struct Case {
    int guarded;
    int after;
    bool allowed;
  } cases[] = {
      {0, 3, true},   // the guarded code writes r0, below the temporary
      {3, 0, false},  // only r3 inside; r0 is written after the jump target and does not count
      {2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.guarded);
    FakeFunction fn({abc(bytecode::op::MOVE, 1, 0), ad(bytecode::op::JUMPIFNOT, 1, 1), ad(bytecode::op::LOADN, c.guarded, 1), ad(bytecode::op::LOADN, c.after, 1),
                     abc(bytecode::op::RETURN, 0, 1)},
                    8, 4, {1, 2, 2, 3, 3});
    Block b = newBlock(fn, 0, 5);
    EXPECT_EQ(b.canInlineAcrossLines(1, temporary(0), 2, 1), c.allowed);
  }
}

TEST(CanInlineAcrossLines, NamedOrUnknownLines) {
  FakeFunction fn({abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::ADD, 0, 1, 0), abc(bytecode::op::RETURN, 0, 2)}, 8, 1, {0, 2, 2});
  Block b = newBlock(fn, 0, 3);
  EXPECT_TRUE(b.canInlineAcrossLines(1, temporary(0), 2, 1));  // origin without a line
  EXPECT_FALSE(b.mustFlushBeforeLine(1, temporary(0), 2, 1));
  fn.bc.protos[0].lineInfo = {1, 2, 2};
  EXPECT_TRUE(b.canInlineAcrossLines(1, temporary(0), 2, 1));
  fn.recordNames[{1, 1}] = "count";  // a named local is kept
  EXPECT_FALSE(b.canInlineAcrossLines(1, temporary(0), 2, 1));
}

TEST(CanInlineAcrossLines, ConstructorsStayWithTheirCallOrReturn) {
  // 0 r0 = 1 (line 9); 1 r1 = {} (10); 2 r1[1] = r0 (12); 3 r0(r1) (13); 4 return (13)
  struct Case {
    std::string name;
    bool functionLoadedBefore;
    bool exact;
    bool named;
    int consumerLine;
    bool allowed;
  } cases[] = {
      {"last store on the consumer's line", false, true, false, 12, true},
      {"called function loaded before, exact", true, true, false, 13, true},
      {"no earlier function, exact", false, true, false, 13, false},
      {"no earlier function", false, false, false, 13, true},
      {"no earlier function, named register", false, false, true, 13, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::LOADNIL, 1), abc(bytecode::op::SETTABLEN, 0, 1, 0), abc(bytecode::op::CALL, 0, 2, 1),
                     abc(bytecode::op::RETURN, 0, 1)},
                    8, 0, {9, 10, 12, 13, 13});
    fn.frame().exact = c.exact;
    if (c.named) fn.recordNames[{1, 3}] = "config";
    Block b = newBlock(fn, 0, 5);
    if (c.functionLoadedBefore) {
      Value f = exprtest::reg("print", 0);
      f.origin = f.lastPC = 0;
      b.keepPending(0, f);
    }
    EXPECT_EQ(b.canInlineAcrossLines(1, openConstructor(1, 2), c.consumerLine, 3), c.allowed);
  }
}

TEST(CanInlineAcrossLines, AConstructorPassedOnThroughACopyStopsAtANamedFunction) {
  // params r0..r4; 0 r1 = {} (10); 1 r1[1] = r0 (11); 2 r2 = function (12); 3 r5 = r1 (13); 4 r4(r5) (13); 5 return
  for (bool named : {false, true}) {
    SCOPED_TRACE(named);
    bytecode::Proto child = testing::proto({abc(bytecode::op::RETURN, 0, 1)}, 1);
    if (named) child.debugName = "onHit";
    FakeFunction fn({abc(bytecode::op::LOADNIL, 1), abc(bytecode::op::SETTABLEN, 0, 1, 0), ad(bytecode::op::NEWCLOSURE, 2, 0), abc(bytecode::op::MOVE, 5, 1),
                     abc(bytecode::op::CALL, 4, 2, 1), abc(bytecode::op::RETURN, 0, 1)},
                    8, 5, {10, 11, 12, 13, 13, 13}, {child});
    Block b = newBlock(fn, 0, 6);
    EXPECT_EQ(b.canInlineAcrossLines(1, openConstructor(0, 1), 13, 3), !named);
  }
}

TEST(CanInlineAcrossLines, ReturnedConstructor) {
  // params r0; 0 r1 = {} (10); 1 r1[1] = r0 (11); 2 return r1 (12)
  for (bool exact : {false, true}) {
    SCOPED_TRACE(exact);
    FakeFunction fn({abc(bytecode::op::LOADNIL, 1), abc(bytecode::op::SETTABLEN, 0, 1, 0), abc(bytecode::op::RETURN, 1, 2)}, 8, 1, {10, 11, 12});
    fn.frame().exact = exact;
    Block b = newBlock(fn, 0, 3);
    EXPECT_EQ(b.canInlineAcrossLines(1, openConstructor(0, 1), 12, 2), !exact);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::expr

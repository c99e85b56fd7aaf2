// Speculative attempts: what the function's ledger and a block held when an
// attempt began is back once a refused attempt ends, kept after a committed
// one, and nested attempts each restore their own mark.

#include "decompiler/expr/attempt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr_test_values.h"
#include "fake_function.h"

namespace mordwyn::decompiler::expr {
namespace {

using exprtest::FakeFunction;
using exprtest::lit;
using testing::abc;
using testing::ad;

// 0 r1 = 1; 1 r2 = 2; 2 r3 = r1 + r2; 3 return r3 — r1 and r2 stay live.
FakeFunction twoLive() {
  return FakeFunction({ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::LOADN, 2, 2), abc(bytecode::op::ADD, 3, 1, 2), abc(bytecode::op::RETURN, 3, 2)});
}

// What one step of an attempt adds, named after `tag`.
void spend(FakeFunction& fn, const std::string& tag) {
  fn.helper(tag);
  fn.ledger().hoist("f_" + tag, {"local function f_" + tag + "()", "end"});
  fn.ledger().cover(flow::CoveredKey{static_cast<int>(tag.size()), 1});
  fn.addClosureHint({"r1", tag, false, false});
  fn.addSnapshot();
}

std::vector<std::string> hintNames(const FakeFunction& fn) {
  std::vector<std::string> out;
  for (const text::ClosureDebugHint& h : fn.ledger().closureHints()) out.push_back(h.name);
  return out;
}

TEST(Attempt, ARefusedAttemptLeavesNoTraceACommittedOneStays) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "refused");
    FakeFunction fn = twoLive();
    Block b = newBlock(fn, 0, 4);
    spend(fn, "a");
    b.emitRaw("print(0)");
    ASSERT_TRUE(b.define(1, lit("1"), 0).ok());
    {
      Attempt trial(fn, &b);
      spend(fn, "bb");
      b.emitRaw("print(1)");
      ASSERT_TRUE(b.define(2, lit("2"), 1).ok());
      exprtest::pin(b, 2);
      if (commit) trial.commit();
    }
    const FunctionLedger& l = fn.ledger();
    EXPECT_EQ(l.helpers(), commit ? (std::vector<std::string>{"a", "bb"}) : (std::vector<std::string>{"a"}));
    EXPECT_EQ(l.hoistedCount(), commit ? 2u : 1u);
    EXPECT_TRUE(l.isHoisted("f_a"));
    EXPECT_EQ(l.isHoisted("f_bb"), commit);
    EXPECT_TRUE(l.isCovered(flow::CoveredKey{1, 1}));
    EXPECT_EQ(l.isCovered(flow::CoveredKey{2, 1}), commit);
    EXPECT_EQ(hintNames(fn), commit ? (std::vector<std::string>{"a", "bb"}) : (std::vector<std::string>{"a"}));
    EXPECT_EQ(l.snapshots(), commit ? 2 : 1);
    EXPECT_EQ(b.lines(), commit ? (text::Lines{"print(0)", "print(1)"}) : (text::Lines{"print(0)"}));
    EXPECT_TRUE(b.hasPending(1));
    EXPECT_EQ(b.hasPending(2), commit);
    EXPECT_EQ(b.isPinned(2), commit);
  }
}

TEST(Attempt, NestedAttemptsRestoreTheirOwnMarks) {
  FakeFunction fn = twoLive();
  {
    Attempt outer(fn);
    spend(fn, "x");
    {
      const Attempt inner(fn);  // a dry run inside the outer attempt
      spend(fn, "yy");
    }
    spend(fn, "zzz");
    outer.commit();
  }
  EXPECT_EQ(fn.ledger().helpers(), (std::vector<std::string>{"x", "zzz"}));
  EXPECT_EQ(hintNames(fn), (std::vector<std::string>{"x", "zzz"}));
  EXPECT_FALSE(fn.ledger().isHoisted("f_yy"));
  EXPECT_FALSE(fn.ledger().isCovered(flow::CoveredKey{2, 1}));
  EXPECT_TRUE(fn.ledger().isCovered(flow::CoveredKey{3, 1}));
  EXPECT_EQ(fn.ledger().snapshots(), 2);
}

}  // namespace
}  // namespace mordwyn::decompiler::expr

// Open table constructors in the statement block.

#include <gtest/gtest.h>

#include "decompiler/expr/block.h"
#include "decompiler/expr/constant_folding.h"
#include "decompiler/expr/table_builder.h"
#include "fake_function.h"

namespace mordwyn::decompiler::expr {
namespace {

using exprtest::FakeFunction;
using testing::abc;
using testing::ad;

// An open constructor that renders as "{1, 2}".
Value openConstructor() {
  Value v = newValue("{}", kPrecAtom);
  auto t = newTableBuilder();
  for (const char* text : {"1", "2"}) t->entries.push_back(TableEntry{std::nullopt, literalValue(text), 0});
  v.setTable(std::move(t));
  return v;
}

TEST(BlockTables, ADeadConstructorInAReusedRegisterGetsAFreshLocal) {
  // 0 r1 = {} (dead); 1 r<1 or 2> = 2; 2 return
  for (int second : {1, 2}) {
    SCOPED_TRACE(second);
    FakeFunction fn({ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::LOADN, second, 2), abc(bytecode::op::RETURN, 0, 1)}, 8, 0, {1, 2, 3});
    Block b = newBlock(fn, 0, 3);
    ASSERT_TRUE(b.define(1, openConstructor(), 0).ok());
    EXPECT_EQ(b.lines(), (text::Lines{second == 1 ? "local r8 = {1, 2}" : "r1 = {1, 2}"}));
    EXPECT_EQ(fn.ledger().snapshots(), second == 1 ? 1 : 0);
  }
}

TEST(BlockTables, AnOpenConstructorIsNeverABaseAndStaysOpenWhenKept) {
  // 0 r1 = {}; 1 r2 = r1 (a field access or a move); 2 return r2
  FakeFunction fn({ad(bytecode::op::LOADN, 1, 1), abc(bytecode::op::MOVE, 2, 1), abc(bytecode::op::RETURN, 2, 2)});
  {
    Block b = newBlock(fn, 0, 3);
    ASSERT_TRUE(b.define(1, openConstructor(), 0).ok());
    Operand base = makeOperand(1, 1);
    base.prefix = true;
    const Operand ops[] = {base};
    auto vals = b.take(ops);
    ASSERT_TRUE(vals.ok());
    EXPECT_EQ((*vals)[0].text, "r1");
    EXPECT_EQ(b.lines(), (text::Lines{"r1 = {1, 2}"}));
  }
  for (bool keep : {false, true}) {
    Block b = newBlock(fn, 0, 3);
    ASSERT_TRUE(b.define(1, openConstructor(), 0).ok());
    const Operand ops[] = {makeOperand(1, 1)};
    auto vals = b.take(ops, {}, keep);
    ASSERT_TRUE(vals.ok());
    EXPECT_EQ((*vals)[0].hasTable(), keep);
    EXPECT_EQ((*vals)[0].text, keep ? "{}" : "{1, 2}");
    EXPECT_TRUE(b.lines().empty());
  }
}

TEST(BlockTables, AConstructorHasOnePendingOwner) {
  // 0 r1 = {}; 1 r2 = r1; 2 return r2
  FakeFunction fn({ad(bytecode::op::LOADN, 1, 1), abc(bytecode::op::MOVE, 2, 1), abc(bytecode::op::RETURN, 2, 2)});
  {
    // A move hands the constructor on: the old register no longer holds it.
    Block b = newBlock(fn, 0, 3);
    ASSERT_TRUE(b.define(1, openConstructor(), 0).ok());
    const Operand ops[] = {makeOperand(1, 1)};
    auto vals = b.take(ops, {}, true);
    ASSERT_TRUE(vals.ok());
    ASSERT_TRUE(b.define(2, (*vals)[0], 1).ok());
    EXPECT_FALSE(b.hasPending(1));
    EXPECT_TRUE((*b.pendingAt(2)).hasTable());
  }
  {
    // A copy defined into a second register while the first still holds it.
    Block b = newBlock(fn, 0, 3);
    const Value v = openConstructor();
    ASSERT_TRUE(b.define(1, v, 0).ok());
    EXPECT_THROW((void)b.define(2, v, 1), InternalFault);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::expr

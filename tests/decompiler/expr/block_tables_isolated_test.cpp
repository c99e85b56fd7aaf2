// Open table constructors in the statement block. Installs the process-wide
// table renderer, so it runs in a program of its own.

#include <gtest/gtest.h>

#include "decompiler/expr/block.h"
#include "fake_function.h"

namespace mordwyn::decompiler {
namespace {

using exprtest::FakeFunction;
using testing::abc;
using testing::ad;

int storage;
std::string render(const TableBuilder&) { return "{1, 2}"; }

Value openConstructor() {
  Value v = newValue("{}", kPrecAtom);
  v.setTable(std::shared_ptr<TableBuilder>(reinterpret_cast<TableBuilder*>(&storage), [](TableBuilder*) {}));
  return v;
}

class BlockTables : public ::testing::Test {
 protected:
  void SetUp() override { before_ = setTableRenderer(render); }
  void TearDown() override { setTableRenderer(before_); }
  TableRenderer before_ = nullptr;
};

TEST_F(BlockTables, ADeadConstructorInAReusedRegisterGetsAFreshLocal) {
  // 0 r1 = {} (dead); 1 r<1 or 2> = 2; 2 return
  for (int second : {1, 2}) {
    SCOPED_TRACE(second);
    FakeFunction fn({ad(op::LOADN, 1, 1), ad(op::LOADN, second, 2), abc(op::RETURN, 0, 1)}, 8, 0, {1, 2, 3});
    block b = newBlock(fn, 0, 3);
    ASSERT_TRUE(b.define(1, openConstructor(), 0).ok());
    EXPECT_EQ(b.lines, (Lines{second == 1 ? "local r8 = {1, 2}" : "r1 = {1, 2}"}));
    EXPECT_EQ(fn.snapshots, second == 1 ? 1 : 0);
  }
}

TEST_F(BlockTables, AnOpenConstructorIsNeverABaseAndStaysOpenWhenKept) {
  // 0 r1 = {}; 1 r2 = r1 (a field access or a move); 2 return r2
  FakeFunction fn({ad(op::LOADN, 1, 1), abc(op::MOVE, 2, 1), abc(op::RETURN, 2, 2)});
  {
    block b = newBlock(fn, 0, 3);
    ASSERT_TRUE(b.define(1, openConstructor(), 0).ok());
    operand base = makeOperand(1, 1);
    base.prefix = true;
    const operand ops[] = {base};
    auto vals = b.take(ops);
    ASSERT_TRUE(vals.ok());
    EXPECT_EQ((*vals)[0].Text, "r1");
    EXPECT_EQ(b.lines, (Lines{"r1 = {1, 2}"}));
  }
  for (bool keep : {false, true}) {
    block b = newBlock(fn, 0, 3);
    ASSERT_TRUE(b.define(1, openConstructor(), 0).ok());
    const operand ops[] = {makeOperand(1, 1)};
    auto vals = b.take(ops, {}, keep);
    ASSERT_TRUE(vals.ok());
    EXPECT_EQ((*vals)[0].hasTable(), keep);
    EXPECT_EQ((*vals)[0].Text, keep ? "{}" : "{1, 2}");
    EXPECT_TRUE(b.lines.empty());
  }
}

TEST_F(BlockTables, AConstructorHasOnePendingOwner) {
  // 0 r1 = {}; 1 r2 = r1; 2 return r2
  FakeFunction fn({ad(op::LOADN, 1, 1), abc(op::MOVE, 2, 1), abc(op::RETURN, 2, 2)});
  {
    // A move hands the constructor on: the old register no longer holds it.
    block b = newBlock(fn, 0, 3);
    ASSERT_TRUE(b.define(1, openConstructor(), 0).ok());
    const operand ops[] = {makeOperand(1, 1)};
    auto vals = b.take(ops, {}, true);
    ASSERT_TRUE(vals.ok());
    ASSERT_TRUE(b.define(2, (*vals)[0], 1).ok());
    EXPECT_FALSE(b.pending.contains(1));
    EXPECT_TRUE(b.pending.at(2).hasTable());
  }
  {
    // A copy defined into a second register while the first still holds it.
    block b = newBlock(fn, 0, 3);
    const Value v = openConstructor();
    ASSERT_TRUE(b.define(1, v, 0).ok());
    EXPECT_THROW((void)b.define(2, v, 1), InternalFault);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler

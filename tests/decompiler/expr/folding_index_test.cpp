// The folding index's answers against direct walks over the code.

#include "decompiler/expr/folding_index.h"

#include <gtest/gtest.h>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/register_effects.h"
#include "fake_function.h"

namespace mordwyn::decompiler::expr {
namespace {

using exprtest::FakeFunction;
using testing::abc;
using testing::ad;

bool stopsWrites(const flow::Facts& f, int pc) {
  const bytecode::Instruction* ins = f.instructions.get(pc);
  if (ins == nullptr) return false;
  switch (ins->op) {
    case bytecode::op::CLOSEUPVALS:
    case bytecode::op::FORGLOOP:
    case bytecode::op::FORNLOOP:
    case bytecode::op::JUMPBACK:
      return true;
    default:
      return false;
  }
}

flow::RegMask walkWritesAfter(const flow::Facts& f, int pc, int limit) {
  flow::RegMask out;
  for (int q : f.pcOrder) {
    if (q <= pc) continue;
    if (stopsWrites(f, q) || (limit > pc && q >= limit)) break;
    out |= f.writes.get(q);
  }
  return out;
}

// Long enough for ranges that span several blocks of the writes tree and
// ranges that lie inside one, with two closes that end the union part
// way; registers are written once, a few times or never, so a union that
// misses a position differs.
TEST(FoldingIndex, WritesAfterAndOtherWritesAgreeWithAWalk) {
  std::vector<std::uint32_t> code;
  for (int i = 0; i < 90; ++i) {
    if (i == 23 || i == 71)
      code.push_back(abc(bytecode::op::CLOSEUPVALS, 60));
    else if (i % 4 == 3)
      code.push_back(abc(bytecode::op::ADD, i % 60, (i + 1) % 60, (i + 2) % 60));
    else
      code.push_back(ad(bytecode::op::LOADN, (i * 11) % 60, i));
  }
  code.push_back(ad(bytecode::op::LOADN, 62, 1));
  code.push_back(abc(bytecode::op::RETURN, 0, 1));
  FakeFunction fn(code, 64);
  const flow::Facts& f = fn.flowFacts();
  const FoldingIndex& index = fn.folding();
  const int end = static_cast<int>(code.size()) + 1;
  for (int pc = -2; pc <= end; ++pc) {
    for (int limit = -1; limit <= end; ++limit)
      EXPECT_EQ(index.writesAfter(pc, limit), walkWritesAfter(f, pc, limit)) << pc << " to " << limit;
    for (int reg = -1; reg <= 64; ++reg) {
      bool other = false;
      for (int q : f.pcOrder) other = other || (q != pc && f.writes.get(q).has(reg));
      EXPECT_EQ(index.hasOtherWrite(reg, pc), other) << "r" << reg << " at " << pc;
    }
  }
}

int storeTargetOf(const bytecode::Instruction& ins) {
  if (ins.op == bytecode::op::SETLIST) return ins.a;
  if (ins.op == bytecode::op::SETTABLE || ins.op == bytecode::op::SETTABLEN || ins.op == bytecode::op::SETTABLEKS) return ins.b;
  return -1;
}

// From pc on: the first instruction that reads or defines reg must be a
// store into it that no forward jump met before it skips; a loop, a return,
// a close or a backward jump met first ends the search.
int walkPendingStore(const flow::Facts& f, const std::vector<std::uint32_t>& code, int reg, int pc) {
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  int farthest = -1;
  for (int q : f.pcOrder) {
    if (q < pc) continue;
    const bytecode::Instruction* ins = f.instructions.get(q);
    flow::RegMask touched = f.defs.get(q) | f.uses.get(q);
    if (ins != nullptr && storeTargetOf(*ins) >= 0) touched.add(storeTargetOf(*ins));
    if (reg >= 0 && reg < 256 && touched.has(reg)) return storeTargetOf(*ins) == reg && q >= farthest ? q : -1;
    if (ins == nullptr) continue;
    const bool jumps = t.jumpOps.contains(*ins) || bytecode::isTestOp(*ins);
    const int target = jumps ? flow::jumpTarget(code, false, *ins) : -1;
    if (t.forPrepOps.contains(*ins) || ins->op == bytecode::op::FORNLOOP || ins->op == bytecode::op::RETURN ||
        ins->op == bytecode::op::CLOSEUPVALS || (jumps && target <= q))
      return -1;
    if (jumps) farthest = std::max(farthest, target);
    if (ins->op == bytecode::op::LOADB && ins->c != 0) farthest = std::max(farthest, ins->nextPC + ins->c);
  }
  return -1;
}

// Constructors filled straight on, past a forward test and a skipping
// LOADB that jump over a store, one read before its store, stores before
// and inside a loop and one after a backward jump: every register from
// every position, asked before and after the index's other questions.
TEST(FoldingIndex, PendingTableStoresAgreeWithAWalk) {
  using namespace bytecode::op;
  const std::vector<std::uint32_t> code{
      abc(NEWTABLE, 0, 0), 0,                       // 0
      ad(LOADN, 1, 1), abc(SETTABLEN, 1, 0, 0),     // 2
      ad(LOADN, 2, 2), ad(JUMPIF, 2, 2),            // 4: to 8, over the store at 7
      ad(LOADN, 3, 3), abc(SETTABLE, 3, 0, 2),      // 6
      abc(NEWTABLE, 4, 0), 0,                       // 8
      abc(LOADB, 5, 1, 1), abc(SETTABLEN, 5, 4, 0),  // 10: 10 skips to 12
      abc(SETTABLEN, 5, 4, 1), abc(MOVE, 6, 4),     // 12
      abc(SETTABLEN, 1, 4, 1),                      // 14
      ad(LOADN, 7, 1), ad(LOADN, 8, 3), ad(LOADN, 9, 1), ad(FORNPREP, 7, 2),  // 15
      abc(SETTABLEN, 10, 0, 2), ad(FORNLOOP, 7, -2),                           // 19
      abc(NEWTABLE, 11, 0), 0, ad(JUMPIFNOT, 2, -4),                            // 21: back to 20
      abc(SETTABLEN, 1, 11, 3), abc(RETURN, 0, 2)};                             // 24
  FakeFunction fn(code, 16);
  const flow::Facts& f = fn.flowFacts();
  const FoldingIndex& index = fn.folding();
  const int end = static_cast<int>(code.size()) + 1;
  for (int round = 0; round < 2; ++round) {
    for (int pc = -1; pc <= end; ++pc)
      for (int reg = -1; reg <= 12; ++reg)
        EXPECT_EQ(index.pendingTableStoreAt(reg, pc), walkPendingStore(f, code, reg, pc)) << "r" << reg << " from " << pc;
    for (int pc = -1; pc <= end; ++pc) EXPECT_EQ(index.writesAfter(pc, -1), walkWritesAfter(f, pc, -1)) << pc;
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::expr

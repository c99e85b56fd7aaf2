// The folding index's answers against direct walks over the code.

#include "decompiler/expr/folding_index.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mordwyn::decompiler::expr

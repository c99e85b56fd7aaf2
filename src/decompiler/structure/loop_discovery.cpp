/*
 * Picks the jump that closes a loop and reads the loop's kind from its opcode; a separate check
 * compares recorded source lines, using the head and latch that findLoop fills in.
 */
#include "decompiler/structure/loop_discovery.h"

#include <cstddef>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/facts.h"

namespace mordwyn::decompiler::structure {

std::optional<LoopInfo> findLoop(const StructureContext& fn, int head, int end, const LoopInfo* enclosing) {
  // Without this, walking a loop's body from its head would find the same loop again.
  if (enclosing != nullptr && enclosing->head == head) return std::nullopt;
  const std::vector<bytecode::Instruction>* jumps = fn.flowFacts().backedges.find(head);
  if (jumps == nullptr) return std::nullopt;
  const bytecode::Instruction* latch = nullptr;
  // The furthest jump that still ends inside the region wins: with jumps at 20 and 35 and end at
  // 30, the latch is 20.
  for (const bytecode::Instruction& j : *jumps)
    if (j.nextPC <= end && (latch == nullptr || j.pc > latch->pc)) latch = &j;
  if (latch == nullptr) return std::nullopt;

  LoopInfo loop;
  loop.head = head;
  loop.latch = latch->pc;
  loop.exit = latch->nextPC;
  if (latch->is(bytecode::op::JUMPBACK)) {
    loop.kind = LoopKind::whileLoop;
    loop.continues = {head, latch->pc};
  } else {
    loop.kind = LoopKind::repeatLoop;
  }
  return loop;
}

bool isWhileTrueByLineInfo(const StructureContext& fn, const LoopInfo& loop, int pc) {
  const std::vector<std::int64_t>& lines = fn.proto().lineInfo;
  const auto inTable = [&](int p) { return p >= 0 && static_cast<std::size_t>(p) < lines.size(); };
  if (!loop.head || !loop.latch) return false;
  if (lines.empty() || !inTable(*loop.head) || !inTable(*loop.latch)) return false;
  const std::int64_t latchLine = lines[static_cast<std::size_t>(*loop.latch)];
  if (latchLine <= 0) return false;
  const std::int64_t headLine = lines[static_cast<std::size_t>(*loop.head)];
  if (headLine > 0 && latchLine < headLine) return true;
  if (inTable(pc)) {
    const std::int64_t testLine = lines[static_cast<std::size_t>(pc)];
    if (testLine > 0 && latchLine < testLine) return true;
  }
  return false;
}

}  // namespace mordwyn::decompiler::structure

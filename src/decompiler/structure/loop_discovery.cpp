#include "decompiler/structure/loop_discovery.h"

#include <cstddef>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/facts.h"

namespace mordwyn::decompiler {

std::optional<loopInfo> findLoop(const structureContext& fn, int head, int end, const loopInfo* enclosing) {
  if (enclosing != nullptr && enclosing->head == head) return std::nullopt;
  const std::vector<Instruction>* jumps = fn.flowFacts().backedges.find(head);
  if (jumps == nullptr) return std::nullopt;
  const Instruction* latch = nullptr;
  for (const Instruction& j : *jumps)
    if (j.NextPC <= end && (latch == nullptr || j.PC > latch->PC)) latch = &j;
  if (latch == nullptr) return std::nullopt;

  loopInfo loop;
  loop.head = head;
  loop.latch = latch->PC;
  loop.exit = latch->NextPC;
  if (latch->is(op::JUMPBACK)) {
    loop.kind = loopKind::whileLoop;
    loop.continues = {head, latch->PC};
  } else {
    loop.kind = loopKind::repeatLoop;
  }
  return loop;
}

bool isWhileTrueByLineInfo(const structureContext& fn, const loopInfo& loop, int pc) {
  const std::vector<std::int64_t>& lines = fn.proto().LineInfo;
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

}  // namespace mordwyn::decompiler

#include "decompiler/deinline/match_safety.h"

#include <algorithm>

#include "decompiler/bytecode/opcode_tables.h"

namespace mordwyn::decompiler::deinline {

bool isMatchSafe(const bytecode::Bytecode& bytecode, const std::vector<ProtoInfo>& infos, const flow::Facts& liveness,
                 const InlineMatch& m) {
  const auto protoCount = bytecode.protos.size();
  if (m.caller < 0 || m.callee < 0 || static_cast<std::size_t>(m.caller) >= protoCount ||
      static_cast<std::size_t>(m.callee) >= protoCount || static_cast<std::size_t>(m.caller) >= infos.size())
    return false;
  const bytecode::Proto& caller = bytecode.protos[static_cast<std::size_t>(m.caller)];
  const bytecode::Proto& callee = bytecode.protos[static_cast<std::size_t>(m.callee)];
  const ProtoInfo& info = infos[static_cast<std::size_t>(m.caller)];
  if (info.order == nullptr) return false;

  if (std::max(callee.parameters, m.nrets) + caller.stackSize + 1 > kMaxFrameRegisters) return false;

  info.ensureJumpIndex(caller);
  auto edge = std::upper_bound(info.jumpEdges.begin(), info.jumpEdges.end(), m.startPC,
                               [](int pc, const JumpEdge& e) { return pc < e.target; });
  for (; edge != info.jumpEdges.end() && edge->target < m.exitPC; ++edge)
    if (edge->srcPC < m.startPC || edge->srcPC >= m.exitPC) return false;

  const auto& order = *info.order;
  const auto first = std::lower_bound(order.begin(), order.end(), m.startPC);
  // A LOADB skip carries no jump the matcher pairs with the callee's, so one
  // that leaves the window would lose its landing place in the rewrite.
  for (auto it = first; it != order.end() && *it < m.exitPC; ++it) {
    const bytecode::Instruction& ins = info.insts->at(*it);
    if (ins.op == bytecode::op::LOADB && ins.c != 0 && ins.nextPC + ins.c > m.exitPC) return false;
  }

  if (m.exitPC < 0) return false;
  if (static_cast<std::size_t>(m.exitPC) >= caller.code.size()) return true;

  flow::RegMask written;
  for (auto it = first; it != order.end() && *it < m.exitPC; ++it) written |= liveness.defs.get(*it);
  if (m.nrets == 1 && m.destReg != -1) written.remove(m.destReg);
  return (written & liveness.liveIn.get(m.exitPC)).isZero();
}

}  // namespace mordwyn::decompiler::deinline

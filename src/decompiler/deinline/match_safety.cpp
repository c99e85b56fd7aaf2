#include "decompiler/deinline/match_safety.h"

#include <algorithm>

#include "decompiler/bytecode/opcode_tables.h"

namespace mordwyn::decompiler {

bool isMatchSafe(const Bytecode& bytecode, const std::vector<protoInfo>& infos, const facts& liveness,
                 const inlineMatch& m) {
  const auto protoCount = bytecode.Protos.size();
  if (m.caller < 0 || m.callee < 0 || static_cast<std::size_t>(m.caller) >= protoCount ||
      static_cast<std::size_t>(m.callee) >= protoCount || static_cast<std::size_t>(m.caller) >= infos.size())
    return false;
  const Proto& caller = bytecode.Protos[static_cast<std::size_t>(m.caller)];
  const Proto& callee = bytecode.Protos[static_cast<std::size_t>(m.callee)];
  const protoInfo& info = infos[static_cast<std::size_t>(m.caller)];
  if (info.order == nullptr) return false;

  if (std::max(callee.Parameters, m.nrets) + caller.StackSize + 1 > kMaxFrameRegisters) return false;

  info.ensureJumpIndex(caller);
  auto edge = std::upper_bound(info.jumpEdges.begin(), info.jumpEdges.end(), m.startPC,
                               [](int pc, const jumpEdge& e) { return pc < e.target; });
  for (; edge != info.jumpEdges.end() && edge->target < m.exitPC; ++edge)
    if (edge->srcPC < m.startPC || edge->srcPC >= m.exitPC) return false;

  const auto& order = *info.order;
  const auto first = std::lower_bound(order.begin(), order.end(), m.startPC);
  // A LOADB skip carries no jump the matcher pairs with the callee's, so one
  // that leaves the window would lose its landing place in the rewrite.
  for (auto it = first; it != order.end() && *it < m.exitPC; ++it) {
    const Instruction& ins = info.insts->at(*it);
    if (ins.Op == op::LOADB && ins.C != 0 && ins.NextPC + ins.C > m.exitPC) return false;
  }

  if (m.exitPC < 0) return false;
  if (static_cast<std::size_t>(m.exitPC) >= caller.Code.size()) return true;

  regMask written;
  for (auto it = first; it != order.end() && *it < m.exitPC; ++it) written |= liveness.defs.get(*it);
  if (m.nrets == 1 && m.destReg != -1) written.remove(m.destReg);
  return (written & liveness.liveIn.get(m.exitPC)).isZero();
}

}  // namespace mordwyn::decompiler

#include "decompiler/flow/facts_graph.h"

#include <string>

#include "common/error.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/closure_captures.h"
#include "decompiler/flow/register_effects.h"

namespace mordwyn::decompiler::factsteps {

namespace {

bool isGenericForPrep(const Instruction& ins) {
  return ins.Op == op::FORGPREP || ins.Op == op::FORGPREP_NEXT || ins.Op == op::FORGPREP_INEXT;
}

}  // namespace

std::vector<int> graphNodes(const functionCode& code) {
  std::vector<int> nodes;
  nodes.reserve(code.order.size() + 1);
  nodes.insert(nodes.end(), code.order.begin(), code.order.end());
  nodes.push_back(code.exit);
  return nodes;
}

Status collectClosures(const functionCode& code, closureCaptureMap& closures, std::vector<bool>* claimed) {
  if (claimed != nullptr) claimed->assign(code.proto.Code.size(), false);
  for (int pc : code.order) {
    const Instruction& ins = code.insts.at(pc);
    if (ins.Op != op::NEWCLOSURE && ins.Op != op::DUPCLOSURE) continue;
    MORDWYN_ASSIGN_OR_RETURN(closureCaptureInfo info, captures(code.bytecode, code.insts, code.proto, ins));
    if (claimed != nullptr)
      for (const Instruction& cap : info.captures)
        if (cap.PC >= 0 && static_cast<std::size_t>(cap.PC) < claimed->size())
          (*claimed)[static_cast<std::size_t>(cap.PC)] = true;
    closures.insert_or_assign(pc, std::move(info));
  }
  return Status::success();
}

Status buildGraph(const functionCode& code, pcLists& successors, pcLists& preds) {
  const OpcodeTables& t = opcodeTables();
  auto valid = [&](int s) { return s == code.exit || code.insts.contains(s); };
  for (int pc : code.order) {
    const Instruction& ins = code.insts.at(pc);
    std::vector<int>& out = successors.slot(pc);
    if (ins.Op == op::RETURN) {
      out = {code.exit};
      continue;
    }
    if (t.jumpOps.contains(ins) || isGenericForPrep(ins)) {
      out = {jumpTarget(code.proto.Code, code.roblox, ins)};
    } else if (t.testOps.contains(ins) || ins.Op == op::FORNPREP || ins.Op == op::FORNLOOP ||
               ins.Op == op::FORGLOOP) {
      out = {ins.NextPC, jumpTarget(code.proto.Code, code.roblox, ins)};
    } else if (ins.Op == op::LOADB) {
      out = {ins.NextPC + ins.C};
    } else {
      out = {ins.NextPC};
    }
    for (int s : out)
      if (!valid(s)) return Error::decompile(format("Invalid control-flow target at word %d", pc));
  }
  successors.slot(code.exit).clear();

  // Every node gets an entry, then the lists fill in node order.
  for (int pc : code.order) preds.slot(pc);
  preds.slot(code.exit);
  for (int pc : code.order)
    for (int s : successors.get(pc)) preds.slot(s).push_back(pc);
  return Status::success();
}

void findLatches(const functionCode& code, const pcLists& preds, PcMap<std::optional<Instruction>>& latches) {
  const Proto& p = code.proto;
  for (int pc : code.order) {
    const Instruction& prep = code.insts.at(pc);
    const bool numeric = prep.Op == op::FORNPREP;
    if (!numeric && !isGenericForPrep(prep)) continue;
    const std::uint8_t loopOp = numeric ? op::FORNLOOP : op::FORGLOOP;
    auto qualifies = [&](const Instruction& l) {
      return l.Op == loopOp && l.A == prep.A && l.PC >= prep.NextPC &&
             jumpTarget(p.Code, code.roblox, l) == prep.NextPC;
    };
    const Instruction* latch = nullptr;
    if (numeric) {
      // Every FORNLOOP that jumps to the body start is among the body start's
      // predecessors, and those stand in code order; so the first qualifying
      // predecessor is also the first qualifying FORNLOOP after the
      // preparation, and no further search of the code can find another.
      for (int q : preds.get(prep.NextPC)) {
        const Instruction* l = code.insts.get(q);
        if (l != nullptr && qualifies(*l)) {
          latch = l;
          break;
        }
      }
    } else {
      const Instruction* l = code.insts.get(jumpTarget(p.Code, code.roblox, prep));
      if (l != nullptr && qualifies(*l)) latch = l;
    }
    latches.set(pc, latch != nullptr ? std::optional<Instruction>(*latch) : std::nullopt);
  }
}

Status effectsAndLoopKills(const functionCode& code, const closureCaptureMap& closures,
                       const PcMap<std::optional<Instruction>>& latches, pcMasks& uses, pcMasks& defs,
                       pcMasks& writes, edgeKillMap& kills) {
  for (int pc : code.order) {
    MORDWYN_ASSIGN_OR_RETURN(registerEffects e, usage(closures, code.proto.StackSize, code.insts.at(pc)));
    uses.set(pc, e.uses);
    defs.set(pc, e.defs);
    writes.set(pc, e.writes);
  }
  for (int pc : code.order) {
    const std::optional<Instruction>* latch = latches.find(pc);
    if (latch == nullptr || !latch->has_value()) continue;
    const Instruction& prep = code.insts.at(pc);
    const Instruction& l = **latch;
    regMask m;
    if (prep.Op == op::FORNPREP) {
      m = maskBit(prep.A + 2);
      kills[edgeKey{prep.PC, prep.NextPC}] = m;
    } else {
      m = maskSpan(prep.A + 3, static_cast<long long>(l.Aux & 0xFFu));
    }
    kills[edgeKey{l.PC, prep.NextPC}] = m;
    writes.slot(l.PC) |= m;
  }
  return Status::success();
}

}  // namespace mordwyn::decompiler::factsteps

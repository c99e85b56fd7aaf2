#include "decompiler/flow/facts_graph.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/error.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/closure_captures.h"
#include "decompiler/flow/register_effects.h"

namespace mordwyn::decompiler::factsteps {

namespace {

bool isGenericForPrep(const Instruction& ins) {
  return ins.Op == op::FORGPREP || ins.Op == op::FORGPREP_NEXT || ins.Op == op::FORGPREP_INEXT;
}

// Longest chain of unconditional jumps followed; compiled code threads its
// jumps, so a longer chain is a cycle or hostile input.
constexpr int kMaxJumpChain = 32;

// Where control entering pc goes once past the unconditional jumps there;
// -1 for a longer chain than kMaxJumpChain.
int throughJumps(const functionCode& code, int pc) {
  for (int step = 0; step <= kMaxJumpChain; ++step) {
    const Instruction* ins = code.insts.get(pc);
    if (ins == nullptr || !(ins->Op == op::JUMP || ins->Op == op::JUMPBACK || ins->Op == op::JUMPX)) return pc;
    pc = jumpTarget(code.proto.Code, code.roblox, *ins);
  }
  return -1;
}

// Whether entering a and entering b run alike: both reach one position
// through unconditional jumps alone, or RETURNs of one fixed register list.
bool sameEntry(const functionCode& code, int a, int b) {
  if (a == b) return true;
  const int x = throughJumps(code, a);
  const int y = throughJumps(code, b);
  if (x < 0 || y < 0) return false;
  if (x == y) return true;
  const Instruction* rx = code.insts.get(x);
  const Instruction* ry = code.insts.get(y);
  return rx != nullptr && ry != nullptr && rx->Op == op::RETURN && ry->Op == op::RETURN && rx->A == ry->A &&
         rx->B == ry->B && rx->B != 0;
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
  // The compiler threads the back edge of a loop whose body starts with an
  // unconditional jump (a leading `continue` or `break`) through that jump:
  // the latch then jumps where that jump leads (onto itself, or to the
  // loop's exit), and when it led to a RETURN, the body may start with a
  // copy of that RETURN. Entering either place runs alike, so such a loop
  // instruction is the latch as well.
  auto leadsBack = [&](const Instruction& prep, const Instruction& l) {
    return l.Op == (prep.Op == op::FORNPREP ? op::FORNLOOP : op::FORGLOOP) && l.A == prep.A &&
           l.PC >= prep.NextPC && sameEntry(code, prep.NextPC, jumpTarget(p.Code, code.roblox, l));
  };
  // FORNLOOP positions by register, for loops whose latch jumps elsewhere.
  std::vector<std::vector<int>> fornloops;
  for (int pc : code.order) {
    const Instruction& prep = code.insts.at(pc);
    const bool numeric = prep.Op == op::FORNPREP;
    if (!numeric && !isGenericForPrep(prep)) continue;
    const Instruction* latch = nullptr;
    if (numeric) {
      // Every FORNLOOP that jumps to the body start is among the body start's
      // predecessors, and those stand in code order; so the first qualifying
      // predecessor is also the first qualifying FORNLOOP after the
      // preparation, and no further search of the code can find another.
      for (int q : preds.get(prep.NextPC)) {
        const Instruction* l = code.insts.get(q);
        if (l != nullptr && jumpTarget(p.Code, code.roblox, *l) == prep.NextPC && leadsBack(prep, *l)) {
          latch = l;
          break;
        }
      }
      // Otherwise the first FORNLOOP of the register after the body start:
      // the loop's registers stay live through its body, so no loop inside
      // it uses them.
      if (latch == nullptr) {
        if (fornloops.empty()) {
          fornloops.resize(256);
          for (int q : code.order)
            if (const Instruction& l = code.insts.at(q); l.Op == op::FORNLOOP) fornloops[l.A & 255].push_back(q);
        }
        const std::vector<int>& same = fornloops[prep.A & 255];
        auto it = std::lower_bound(same.begin(), same.end(), prep.NextPC);
        if (it != same.end() && leadsBack(prep, code.insts.at(*it))) latch = &code.insts.at(*it);
      }
    } else {
      const Instruction* l = code.insts.get(jumpTarget(p.Code, code.roblox, prep));
      if (l != nullptr && leadsBack(prep, *l)) latch = l;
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
    // The back edge, wherever it was threaded to; a latch threaded to the
    // loop's exit has none.
    const int back = jumpTarget(code.proto.Code, code.roblox, l);
    if (back >= prep.NextPC && back <= l.PC) kills[edgeKey{l.PC, back}] = m;
    writes.slot(l.PC) |= m;
  }
  return Status::success();
}

}  // namespace mordwyn::decompiler::factsteps

#include "decompiler/flow/facts_graph.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/error.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/closure_captures.h"
#include "decompiler/flow/register_effects.h"

namespace mordwyn::decompiler::flow::factsteps {

namespace {

bool isGenericForPrep(const bytecode::Instruction& ins) {
  return ins.op == bytecode::op::FORGPREP || ins.op == bytecode::op::FORGPREP_NEXT || ins.op == bytecode::op::FORGPREP_INEXT;
}

// Longest chain of unconditional jumps followed; compiled code threads its
// jumps, so a longer chain is a cycle or hostile input.
constexpr int kMaxJumpChain = 32;

// Where control entering pc goes once past the unconditional jumps there;
// -1 for a longer chain than kMaxJumpChain.
int throughJumps(const FunctionCode& code, int pc) {
  for (int step = 0; step <= kMaxJumpChain; ++step) {
    const bytecode::Instruction* ins = code.insts.get(pc);
    if (ins == nullptr || !(ins->op == bytecode::op::JUMP || ins->op == bytecode::op::JUMPBACK || ins->op == bytecode::op::JUMPX)) return pc;
    pc = jumpTarget(code.proto.code, code.roblox, *ins);
  }
  return -1;
}

// Whether entering a and entering b run alike: both reach one position
// through unconditional jumps alone, or RETURNs of one fixed register list.
bool sameEntry(const FunctionCode& code, int a, int b) {
  if (a == b) return true;
  const int x = throughJumps(code, a);
  const int y = throughJumps(code, b);
  if (x < 0 || y < 0) return false;
  if (x == y) return true;
  const bytecode::Instruction* rx = code.insts.get(x);
  const bytecode::Instruction* ry = code.insts.get(y);
  return rx != nullptr && ry != nullptr && rx->op == bytecode::op::RETURN && ry->op == bytecode::op::RETURN && rx->a == ry->a &&
         rx->b == ry->b && rx->b != 0;
}

}  // namespace

std::vector<int> graphNodes(const FunctionCode& code) {
  std::vector<int> nodes;
  nodes.reserve(code.order.size() + 1);
  nodes.insert(nodes.end(), code.order.begin(), code.order.end());
  nodes.push_back(code.exit);
  return nodes;
}

Status collectClosures(const FunctionCode& code, ClosureCaptureMap& closures, std::vector<bool>* claimed) {
  if (claimed != nullptr) claimed->assign(code.proto.code.size(), false);
  for (int pc : code.order) {
    const bytecode::Instruction& ins = code.insts.at(pc);
    if (ins.op != bytecode::op::NEWCLOSURE && ins.op != bytecode::op::DUPCLOSURE) continue;
    MORDWYN_ASSIGN_OR_RETURN(ClosureCaptureInfo info, captures(code.bytecode, code.insts, code.proto, ins));
    if (claimed != nullptr)
      for (const bytecode::Instruction& cap : info.captures)
        if (cap.pc >= 0 && static_cast<std::size_t>(cap.pc) < claimed->size())
          (*claimed)[static_cast<std::size_t>(cap.pc)] = true;
    closures.insert_or_assign(pc, std::move(info));
  }
  return Status::success();
}

Status buildGraph(const FunctionCode& code, PcLists& successors, PcLists& preds) {
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  auto valid = [&](int s) { return s == code.exit || code.insts.contains(s); };
  for (int pc : code.order) {
    const bytecode::Instruction& ins = code.insts.at(pc);
    PcList& out = successors.slot(pc);
    if (ins.op == bytecode::op::RETURN) {
      out = {code.exit};
      continue;
    }
    if (t.jumpOps.contains(ins) || isGenericForPrep(ins)) {
      out = {jumpTarget(code.proto.code, code.roblox, ins)};
    } else if (t.testOps.contains(ins) || ins.op == bytecode::op::FORNPREP || ins.op == bytecode::op::FORNLOOP ||
               ins.op == bytecode::op::FORGLOOP) {
      out = {ins.nextPC, jumpTarget(code.proto.code, code.roblox, ins)};
    } else if (ins.op == bytecode::op::LOADB) {
      out = {ins.nextPC + ins.c};
    } else {
      out = {ins.nextPC};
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

void findLatches(const FunctionCode& code, const PcLists& preds, PcMap<std::optional<bytecode::Instruction>>& latches) {
  const bytecode::Proto& p = code.proto;
  // The compiler threads the back edge of a loop whose body starts with an
  // unconditional jump (a leading `continue` or `break`) through that jump:
  // the latch then jumps where that jump leads (onto itself, or to the
  // loop's exit), and when it led to a RETURN, the body may start with a
  // copy of that RETURN. Entering either place runs alike, so such a loop
  // instruction is the latch as well.
  auto leadsBack = [&](const bytecode::Instruction& prep, const bytecode::Instruction& l) {
    return l.op == (prep.op == bytecode::op::FORNPREP ? bytecode::op::FORNLOOP : bytecode::op::FORGLOOP) && l.a == prep.a &&
           l.pc >= prep.nextPC && sameEntry(code, prep.nextPC, jumpTarget(p.code, code.roblox, l));
  };
  // FORNLOOP positions by register, for loops whose latch jumps elsewhere.
  std::vector<std::vector<int>> fornloops;
  for (int pc : code.order) {
    const bytecode::Instruction& prep = code.insts.at(pc);
    const bool numeric = prep.op == bytecode::op::FORNPREP;
    if (!numeric && !isGenericForPrep(prep)) continue;
    const bytecode::Instruction* latch = nullptr;
    if (numeric) {
      // Every FORNLOOP that jumps to the body start is among the body start's
      // predecessors, and those stand in code order; so the first qualifying
      // predecessor is also the first qualifying FORNLOOP after the
      // preparation, and no further search of the code can find another.
      for (int q : preds.get(prep.nextPC)) {
        const bytecode::Instruction* l = code.insts.get(q);
        if (l != nullptr && jumpTarget(p.code, code.roblox, *l) == prep.nextPC && leadsBack(prep, *l)) {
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
            if (const bytecode::Instruction& l = code.insts.at(q); l.op == bytecode::op::FORNLOOP) fornloops[l.a & 255].push_back(q);
        }
        const std::vector<int>& same = fornloops[prep.a & 255];
        auto it = std::lower_bound(same.begin(), same.end(), prep.nextPC);
        if (it != same.end() && leadsBack(prep, code.insts.at(*it))) latch = &code.insts.at(*it);
      }
    } else {
      const bytecode::Instruction* l = code.insts.get(jumpTarget(p.code, code.roblox, prep));
      if (l != nullptr && leadsBack(prep, *l)) latch = l;
    }
    latches.set(pc, latch != nullptr ? std::optional<bytecode::Instruction>(*latch) : std::nullopt);
  }
}

Status effectsAndLoopKills(const FunctionCode& code, const ClosureCaptureMap& closures,
                       const PcMap<std::optional<bytecode::Instruction>>& latches, PcMasks& uses, PcMasks& defs,
                       PcMasks& writes, EdgeKillMap& kills) {
  for (int pc : code.order) {
    MORDWYN_ASSIGN_OR_RETURN(RegisterEffects e, usage(closures, code.proto.stackSize, code.insts.at(pc)));
    uses.set(pc, e.uses);
    defs.set(pc, e.defs);
    writes.set(pc, e.writes);
  }
  for (int pc : code.order) {
    const std::optional<bytecode::Instruction>* latch = latches.find(pc);
    if (latch == nullptr || !latch->has_value()) continue;
    const bytecode::Instruction& prep = code.insts.at(pc);
    const bytecode::Instruction& l = **latch;
    RegMask m;
    if (prep.op == bytecode::op::FORNPREP) {
      m = maskBit(prep.a + 2);
      kills[EdgeKey{prep.pc, prep.nextPC}] = m;
    } else {
      m = maskSpan(prep.a + 3, static_cast<long long>(l.aux & 0xFFu));
    }
    // The back edge, wherever it was threaded to; a latch threaded to the
    // loop's exit has none.
    const int back = jumpTarget(code.proto.code, code.roblox, l);
    if (back >= prep.nextPC && back <= l.pc) kills[EdgeKey{l.pc, back}] = m;
    writes.slot(l.pc) |= m;
  }
  return Status::success();
}

}  // namespace mordwyn::decompiler::flow::factsteps

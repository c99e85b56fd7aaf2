#include "decompiler/expr/folding_index.h"

#include <algorithm>
#include <variant>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/function_context.h"
#include "decompiler/flow/facts.h"

namespace mordwyn::decompiler {

namespace {

bool isStatementBarrier(const facts& f, const Instruction& ins) {
  const OpcodeTables& t = opcodeTables();
  if (f.backedges.contains(ins.PC) || t.forPrepOps.contains(ins)) return true;
  switch (ins.Op) {
    case op::FORNLOOP:
    case op::FORGLOOP:
    case op::RETURN:
    case op::CLOSEUPVALS:
    case op::SETGLOBAL:
    case op::SETUPVAL:
      return true;
    default:
      break;
  }
  return t.callOps.contains(ins) && ins.C == 1;
}

// A closure whose child function has a debug name: a named local function in the source.
bool createsNamedFunction(FunctionContext& fn, const Instruction& ins) {
  long long child = -1;
  const Proto& proto = fn.proto();
  if (ins.Op == op::NEWCLOSURE) {
    if (ins.D >= 0 && static_cast<std::size_t>(ins.D) < proto.Children.size())
      child = proto.Children[static_cast<std::size_t>(ins.D)];
  } else if (ins.Op == op::DUPCLOSURE) {
    if (ins.D >= 0 && static_cast<std::size_t>(ins.D) < proto.Constants.size())
      if (const auto* c = std::get_if<ClosureConstant>(&proto.Constants[static_cast<std::size_t>(ins.D)]))
        child = c->Proto;
  } else {
    return false;
  }
  const Proto* p = child >= 0 ? fn.protoAt(child) : nullptr;
  return p != nullptr && !p->DebugName.empty();
}

bool stopsStoreWalk(const Instruction& ins, int target) {
  const OpcodeTables& t = opcodeTables();
  if (t.forPrepOps.contains(ins)) return true;
  switch (ins.Op) {
    case op::FORNLOOP:
    case op::FORGLOOP:
    case op::RETURN:
    case op::CLOSEUPVALS:
      return true;
    default:
      break;
  }
  return (t.jumpOps.contains(ins) || isTestOp(ins)) && target <= ins.PC;
}

int storeTarget(const Instruction& ins) {
  switch (ins.Op) {
    case op::SETLIST:
      return ins.A;
    case op::SETTABLE:
    case op::SETTABLEN:
    case op::SETTABLEKS:
      return ins.B;
    default:
      return -1;
  }
}

}  // namespace

foldingIndex::foldingIndex(FunctionContext& fn) : order_(fn.flowFacts().pcOrder) {
  const facts& f = fn.flowFacts();
  const OpcodeTables& t = opcodeTables();
  const std::size_t n = order_.size();
  statementBarriers_.assign(n + 1, 0);
  constructorBarriers_.assign(n + 1, 0);
  storeReg_.assign(n, -1);
  nextWalkStop_.assign(n + 1, static_cast<std::uint32_t>(n));
  targetTree_.assign(2 * n, -1);
  writesTree_.assign(2 * n, regMask{});
  nextWritesStop_.assign(n + 1, static_cast<std::uint32_t>(n));
  std::vector<std::uint8_t> writesStop(n, 0);

  std::vector<std::uint8_t> walkStop(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const int pc = order_[i];
    const Instruction* ins = f.instructions.get(pc);
    bool statementBarrier = false, constructorBarrier = false;
    if (ins != nullptr) {
      statementBarrier = isStatementBarrier(f, *ins);
      constructorBarrier = statementBarrier || createsNamedFunction(fn, *ins);
      storeReg_[i] = storeTarget(*ins);
      int forward = -1;
      const bool jumps = t.jumpOps.contains(*ins) || isTestOp(*ins);
      const int target = jumps ? fn.target(*ins) : -1;
      if (jumps && target > pc) forward = target;
      if (ins->Op == op::LOADB && ins->C != 0) forward = ins->NextPC + ins->C;
      targetTree_[n + i] = forward;
      walkStop[i] = stopsStoreWalk(*ins, target) ? 1 : 0;
      switch (ins->Op) {
        case op::CLOSEUPVALS:
        case op::FORGLOOP:
        case op::FORNLOOP:
        case op::JUMPBACK:
          writesStop[i] = 1;
          break;
        default:
          break;
      }
    }
    statementBarriers_[i + 1] = statementBarriers_[i] + (statementBarrier ? 1 : 0);
    constructorBarriers_[i + 1] = constructorBarriers_[i] + (constructorBarrier ? 1 : 0);

    const regMask& written = f.writes.get(pc);
    writesTree_[n + i] = written;
    written.forEach([&](int r) { ++writeCount_[static_cast<std::size_t>(r)]; });
    regMask touched = f.defs.get(pc) | f.uses.get(pc);
    if (storeReg_[i] >= 0) touched.add(storeReg_[i]);
    touched.forEach([&](int r) { touches_[static_cast<std::size_t>(r)].push_back(static_cast<std::uint32_t>(i)); });
  }
  for (std::size_t i = n; i-- > 0;) {
    nextWalkStop_[i] = walkStop[i] != 0 ? static_cast<std::uint32_t>(i) : nextWalkStop_[i + 1];
    nextWritesStop_[i] = writesStop[i] != 0 ? static_cast<std::uint32_t>(i) : nextWritesStop_[i + 1];
  }
  for (std::size_t i = n; i-- > 1;) {
    targetTree_[i] = std::max(targetTree_[2 * i], targetTree_[2 * i + 1]);
    writesTree_[i] = writesTree_[2 * i] | writesTree_[2 * i + 1];
  }
}

std::size_t foldingIndex::indexAtOrAfter(int pc) const {
  return static_cast<std::size_t>(std::lower_bound(order_.begin(), order_.end(), pc) - order_.begin());
}

int foldingIndex::rangeMaxTarget(std::size_t lo, std::size_t hi) const {
  const std::size_t n = order_.size();
  int best = -1;
  for (lo += n, hi += n; lo < hi; lo >>= 1, hi >>= 1) {
    if (lo & 1) best = std::max(best, targetTree_[lo++]);
    if (hi & 1) best = std::max(best, targetTree_[--hi]);
  }
  return best;
}

regMask foldingIndex::rangeWrites(std::size_t lo, std::size_t hi) const {
  const std::size_t n = order_.size();
  regMask out;
  for (lo += n, hi += n; lo < hi; lo >>= 1, hi >>= 1) {
    if (lo & 1) out |= writesTree_[lo++];
    if (hi & 1) out |= writesTree_[--hi];
  }
  return out;
}

bool foldingIndex::statementBarrierBetween(int from, int to) const {
  if (to <= from + 1) return false;
  const std::size_t lo = indexAtOrAfter(from + 1), hi = indexAtOrAfter(to);
  return lo < hi && statementBarriers_[hi] != statementBarriers_[lo];
}

bool foldingIndex::constructorBarrierBetween(int from, int to) const {
  if (to <= from + 1) return false;
  const std::size_t lo = indexAtOrAfter(from + 1), hi = indexAtOrAfter(to);
  return lo < hi && constructorBarriers_[hi] != constructorBarriers_[lo];
}

bool foldingIndex::hasPendingTableStore(int reg, int pc) const {
  if (!regMask::inRange(reg)) return false;
  const std::size_t start = indexAtOrAfter(pc), n = order_.size();
  if (start >= n) return false;
  const auto& events = touches_[static_cast<std::size_t>(reg)];
  auto it = std::lower_bound(events.begin(), events.end(), static_cast<std::uint32_t>(start));
  const std::size_t stop = nextWalkStop_[start];
  if (it == events.end()) return false;
  const std::size_t e = *it;
  // The instruction that reads or redefines the register is looked at before
  // it could end the walk as a loop, return or backward jump.
  if (stop < e) return false;
  if (storeReg_[e] != reg) return false;
  return order_[e] >= rangeMaxTarget(start, e);
}

regMask foldingIndex::writesAfter(int pc, int limit) const {
  const std::size_t from = indexAtOrAfter(pc + 1);
  if (from >= order_.size()) return {};
  std::size_t to = nextWritesStop_[from];
  if (limit > pc) to = std::min(to, indexAtOrAfter(limit));
  return from < to ? rangeWrites(from, to) : regMask{};
}

bool foldingIndex::hasOtherWrite(int reg, int pc) const {
  if (!regMask::inRange(reg)) return false;
  std::uint32_t count = writeCount_[static_cast<std::size_t>(reg)];
  const std::size_t i = indexAtOrAfter(pc);
  if (i < order_.size() && order_[i] == pc && writesTree_[order_.size() + i].has(reg)) --count;
  return count > 0;
}

}  // namespace mordwyn::decompiler

#include "decompiler/expr/folding_index.h"

#include <algorithm>
#include <variant>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/function_context.h"
#include "decompiler/flow/facts.h"

namespace mordwyn::decompiler::expr {

namespace {

// forPrep: ins is a for-loop preparation (asked once per position by the caller).
bool isStatementBarrier(const flow::Facts& f, const bytecode::OpcodeTables& t, const bytecode::Instruction& ins,
                        bool forPrep) {
  if (forPrep || f.backedges.contains(ins.pc)) return true;
  switch (ins.op) {
    case bytecode::op::FORNLOOP:
    case bytecode::op::FORGLOOP:
    case bytecode::op::RETURN:
    case bytecode::op::CLOSEUPVALS:
    case bytecode::op::SETGLOBAL:
    case bytecode::op::SETUPVAL:
      return true;
    default:
      break;
  }
  return t.callOps.contains(ins) && ins.c == 1;
}

// A closure whose child function has a debug name: a named local function in the source.
bool createsNamedFunction(FunctionContext& fn, const bytecode::Instruction& ins) {
  long long child = -1;
  const bytecode::Proto& proto = fn.proto();
  if (ins.op == bytecode::op::NEWCLOSURE) {
    if (ins.d >= 0 && static_cast<std::size_t>(ins.d) < proto.children.size())
      child = proto.children[static_cast<std::size_t>(ins.d)];
  } else if (ins.op == bytecode::op::DUPCLOSURE) {
    if (ins.d >= 0 && static_cast<std::size_t>(ins.d) < proto.constants.size())
      if (const auto* c = std::get_if<bytecode::ClosureConstant>(&proto.constants[static_cast<std::size_t>(ins.d)]))
        child = c->proto;
  } else {
    return false;
  }
  const bytecode::Proto* p = child >= 0 ? fn.protoAt(child) : nullptr;
  return p != nullptr && !p->debugName.empty();
}

// forPrep and jumps as the caller found them for ins.
bool stopsStoreWalk(const bytecode::Instruction& ins, bool forPrep, bool jumps, int target) {
  if (forPrep) return true;
  switch (ins.op) {
    case bytecode::op::FORNLOOP:
    case bytecode::op::FORGLOOP:
    case bytecode::op::RETURN:
    case bytecode::op::CLOSEUPVALS:
      return true;
    default:
      break;
  }
  return jumps && target <= ins.pc;
}

int storeTarget(const bytecode::Instruction& ins) {
  switch (ins.op) {
    case bytecode::op::SETLIST:
      return ins.a;
    case bytecode::op::SETTABLE:
    case bytecode::op::SETTABLEN:
    case bytecode::op::SETTABLEKS:
      return ins.b;
    default:
      return -1;
  }
}

}  // namespace

FoldingIndex::FoldingIndex(FunctionContext& fn)
    : order_(fn.flowFacts().pcOrder), writes_(&fn.flowFacts().writes), facts_(&fn.flowFacts()) {
  const flow::Facts& f = fn.flowFacts();
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  const std::size_t n = order_.size();
  statementBarriers_.assign(n + 1, 0);
  constructorBarriers_.assign(n + 1, 0);
  storeReg_.assign(n, -1);
  nextWalkStop_.assign(n + 1, static_cast<std::uint32_t>(n));
  targetTree_.assign(2 * n, -1);
  const std::size_t blocks = (n + kWritesBlock - 1) / kWritesBlock;
  writesTree_.assign(2 * blocks, flow::RegMask{});
  nextWritesStop_.assign(n + 1, static_cast<std::uint32_t>(n));
  std::vector<std::uint8_t> writesStop(n, 0);

  std::vector<std::uint8_t> walkStop(n, 0);
  if (n > 0 && order_.front() >= 0) {
    atOrAfter_.resize(static_cast<std::size_t>(order_.back()) + 2);
    std::size_t at = 0;
    for (std::size_t pc = 0; pc < atOrAfter_.size(); ++pc) {
      while (at < n && static_cast<std::size_t>(order_[at]) < pc) ++at;
      atOrAfter_[pc] = static_cast<std::uint32_t>(at);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const int pc = order_[i];
    const bytecode::Instruction* ins = f.instructions.get(pc);
    bool statementBarrier = false, constructorBarrier = false;
    if (ins != nullptr) {
      const bool forPrep = t.forPrepOps.contains(*ins);
      const bool jumps = t.jumpOps.contains(*ins) || bytecode::isTestOp(*ins);
      statementBarrier = isStatementBarrier(f, t, *ins, forPrep);
      constructorBarrier = statementBarrier || createsNamedFunction(fn, *ins);
      storeReg_[i] = storeTarget(*ins);
      int forward = -1;
      const int target = jumps ? fn.target(*ins) : -1;
      if (jumps && target > pc) forward = target;
      if (ins->op == bytecode::op::LOADB && ins->c != 0) forward = ins->nextPC + ins->c;
      targetTree_[n + i] = forward;
      walkStop[i] = stopsStoreWalk(*ins, forPrep, jumps, target) ? 1 : 0;
      switch (ins->op) {
        case bytecode::op::CLOSEUPVALS:
        case bytecode::op::FORGLOOP:
        case bytecode::op::FORNLOOP:
        case bytecode::op::JUMPBACK:
          writesStop[i] = 1;
          break;
        default:
          break;
      }
    }
    statementBarriers_[i + 1] = statementBarriers_[i] + (statementBarrier ? 1 : 0);
    constructorBarriers_[i + 1] = constructorBarriers_[i] + (constructorBarrier ? 1 : 0);

    const flow::RegMask& written = f.writes.get(pc);
    writesTree_[blocks + i / kWritesBlock] |= written;
    writtenTwice_ |= writtenOnce_ & written;
    writtenOnce_ |= written;
    touchedAt(i).forEach([&](int r) { ++touchStart_[static_cast<std::size_t>(r) + 1]; });
  }
  for (std::size_t r = 0; r < 256; ++r) touchStart_[r + 1] += touchStart_[r];
  touchList_.resize(touchStart_[256]);
  std::array<std::uint32_t, 256> next;
  std::copy(touchStart_.begin(), touchStart_.end() - 1, next.begin());
  for (std::size_t i = 0; i < n; ++i)
    touchedAt(i).forEach([&](int r) { touchList_[next[static_cast<std::size_t>(r)]++] = static_cast<std::uint32_t>(i); });
  for (std::size_t i = n; i-- > 0;) {
    nextWalkStop_[i] = walkStop[i] != 0 ? static_cast<std::uint32_t>(i) : nextWalkStop_[i + 1];
    nextWritesStop_[i] = writesStop[i] != 0 ? static_cast<std::uint32_t>(i) : nextWritesStop_[i + 1];
  }
  for (std::size_t i = n; i-- > 1;) targetTree_[i] = std::max(targetTree_[2 * i], targetTree_[2 * i + 1]);
  for (std::size_t i = blocks; i-- > 1;) writesTree_[i] = writesTree_[2 * i] | writesTree_[2 * i + 1];
}

flow::RegMask FoldingIndex::touchedAt(std::size_t i) const {
  const int pc = order_[i];
  flow::RegMask touched = facts_->defs.get(pc) | facts_->uses.get(pc);
  if (storeReg_[i] >= 0) touched.add(storeReg_[i]);
  return touched;
}

std::size_t FoldingIndex::indexAtOrAfter(int pc) const {
  if (pc >= 0 && static_cast<std::size_t>(pc) < atOrAfter_.size()) return atOrAfter_[static_cast<std::size_t>(pc)];
  return static_cast<std::size_t>(std::lower_bound(order_.begin(), order_.end(), pc) - order_.begin());
}

int FoldingIndex::rangeMaxTarget(std::size_t lo, std::size_t hi) const {
  const std::size_t n = order_.size();
  int best = -1;
  for (lo += n, hi += n; lo < hi; lo >>= 1, hi >>= 1) {
    if (lo & 1) best = std::max(best, targetTree_[lo++]);
    if (hi & 1) best = std::max(best, targetTree_[--hi]);
  }
  return best;
}

flow::RegMask FoldingIndex::rangeWrites(std::size_t lo, std::size_t hi) const {
  flow::RegMask out;
  const std::size_t firstWhole = (lo + kWritesBlock - 1) / kWritesBlock, endWhole = hi / kWritesBlock;
  if (firstWhole >= endWhole) {
    for (std::size_t i = lo; i < hi; ++i) out |= writes_->get(order_[i]);
    return out;
  }
  for (std::size_t i = lo; i < firstWhole * kWritesBlock; ++i) out |= writes_->get(order_[i]);
  for (std::size_t i = endWhole * kWritesBlock; i < hi; ++i) out |= writes_->get(order_[i]);
  const std::size_t blocks = writesTree_.size() / 2;
  for (std::size_t l = firstWhole + blocks, h = endWhole + blocks; l < h; l >>= 1, h >>= 1) {
    if (l & 1) out |= writesTree_[l++];
    if (h & 1) out |= writesTree_[--h];
  }
  return out;
}

bool FoldingIndex::statementBarrierBetween(int from, int to) const {
  if (to <= from + 1) return false;
  const std::size_t lo = indexAtOrAfter(from + 1), hi = indexAtOrAfter(to);
  return lo < hi && statementBarriers_[hi] != statementBarriers_[lo];
}

bool FoldingIndex::constructorBarrierBetween(int from, int to) const {
  if (to <= from + 1) return false;
  const std::size_t lo = indexAtOrAfter(from + 1), hi = indexAtOrAfter(to);
  return lo < hi && constructorBarriers_[hi] != constructorBarriers_[lo];
}

bool FoldingIndex::hasPendingTableStore(int reg, int pc) const { return pendingTableStoreAt(reg, pc) >= 0; }

int FoldingIndex::pendingTableStoreAt(int reg, int pc) const {
  if (!flow::RegMask::inRange(reg)) return -1;
  const std::size_t start = indexAtOrAfter(pc), n = order_.size();
  if (start >= n) return -1;
  const auto u = static_cast<std::size_t>(reg);
  const std::span<const std::uint32_t> events(touchList_.data() + touchStart_[u], touchStart_[u + 1] - touchStart_[u]);
  auto it = std::lower_bound(events.begin(), events.end(), static_cast<std::uint32_t>(start));
  const std::size_t stop = nextWalkStop_[start];
  if (it == events.end()) return -1;
  const std::size_t e = *it;
  // The instruction that reads or redefines the register is looked at before
  // it could end the walk as a loop, return or backward jump.
  if (stop < e) return -1;
  if (storeReg_[e] != reg) return -1;
  return order_[e] >= rangeMaxTarget(start, e) ? order_[e] : -1;
}

flow::RegMask FoldingIndex::writesBetween(int from, int to) const {
  const std::size_t lo = indexAtOrAfter(from), hi = indexAtOrAfter(to);
  return lo < hi ? rangeWrites(lo, hi) : flow::RegMask{};
}

flow::RegMask FoldingIndex::writesAfter(int pc, int limit) const {
  const std::size_t from = indexAtOrAfter(pc + 1);
  if (from >= order_.size()) return {};
  std::size_t to = nextWritesStop_[from];
  if (limit > pc) to = std::min(to, indexAtOrAfter(limit));
  return from < to ? rangeWrites(from, to) : flow::RegMask{};
}

bool FoldingIndex::hasOtherWrite(int reg, int pc) const {
  if (!flow::RegMask::inRange(reg) || !writtenOnce_.has(reg)) return false;
  if (writtenTwice_.has(reg)) return true;
  // The one write is another position's unless it is pc's own.
  const std::size_t i = indexAtOrAfter(pc);
  return !(i < order_.size() && order_[i] == pc && writes_->get(pc).has(reg));
}

}  // namespace mordwyn::decompiler::expr

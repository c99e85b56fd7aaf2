#include "decompiler/expr/folding_index.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <variant>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/function_context.h"
#include "decompiler/flow/facts.h"
#include "decompiler/flow/register_effects.h"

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
    : order_(fn.flowFacts().pcOrder),
      writes_(&fn.flowFacts().writes),
      facts_(&fn.flowFacts()),
      code_(fn.proto().code),
      roblox_(fn.robloxEncoding()) {
  const flow::Facts& f = fn.flowFacts();
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  const std::size_t n = order_.size();
  statementBarriers_.assign(n + 1, 0);
  constructorBarriers_.assign(n + 1, 0);
  if (n > 0 && order_.front() >= 0) {
    atOrAfter_.resize(static_cast<std::size_t>(order_.back()) + 2);
    std::size_t at = 0;
    for (std::size_t pc = 0; pc < atOrAfter_.size(); ++pc) {
      while (at < n && static_cast<std::size_t>(order_[at]) < pc) ++at;
      atOrAfter_[pc] = static_cast<std::uint32_t>(at);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const bytecode::Instruction* ins = f.instructions.get(order_[i]);
    bool statementBarrier = false, constructorBarrier = false;
    if (ins != nullptr) {
      statementBarrier = isStatementBarrier(f, t, *ins, t.forPrepOps.contains(*ins));
      constructorBarrier = statementBarrier || createsNamedFunction(fn, *ins);
    }
    if (ins != nullptr) {
      const int store = storeTarget(*ins);
      if (store >= 0) storeTargets_.add(store);
    }
    statementBarriers_[i + 1] = statementBarriers_[i] + (statementBarrier ? 1 : 0);
    constructorBarriers_[i + 1] = constructorBarriers_[i] + (constructorBarrier ? 1 : 0);
  }
}

const FoldingIndex::StoreWalk& FoldingIndex::storeWalk() const {
  if (storeWalk_) return *storeWalk_;
  StoreWalk& w = storeWalk_.emplace(StoreWalk{});
  const flow::Facts& f = *facts_;
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  const std::size_t n = order_.size();
  w.storeReg.assign(n, -1);
  w.nextWalkStop.assign(n + 1, static_cast<std::uint32_t>(n));
  w.targetTree.assign(2 * n, -1);
  std::vector<std::uint8_t> walkStop(n, 0);
  // Every (position index, register) touch, kept from the counting pass for the filling one.
  std::vector<std::pair<std::uint32_t, std::uint8_t>> touches;
  touches.reserve(2 * n);
  int highest = -1;
  for (std::size_t i = 0; i < n; ++i) {
    const int pc = order_[i];
    if (const bytecode::Instruction* ins = f.instructions.get(pc)) {
      const bool forPrep = t.forPrepOps.contains(*ins);
      const bool jumps = t.jumpOps.contains(*ins) || bytecode::isTestOp(*ins);
      w.storeReg[i] = storeTarget(*ins);
      int forward = -1;
      const int target = jumps ? flow::jumpTarget(code_, roblox_, *ins) : -1;
      if (jumps && target > pc) forward = target;
      if (ins->op == bytecode::op::LOADB && ins->c != 0) forward = ins->nextPC + ins->c;
      w.targetTree[n + i] = forward;
      walkStop[i] = stopsStoreWalk(*ins, forPrep, jumps, target) ? 1 : 0;
    }
    touchedAt(i, w.storeReg[i]).forEach([&](int r) {
      ++w.touchStart[static_cast<std::size_t>(r) + 1];
      touches.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(r));
      highest = std::max(highest, r);
    });
  }
  // Counts past the highest register touched are zero: their starts are all the total.
  const auto used = static_cast<std::size_t>(highest + 1);
  for (std::size_t r = 0; r < used; ++r) w.touchStart[r + 1] += w.touchStart[r];
  std::fill(w.touchStart.begin() + static_cast<std::ptrdiff_t>(used) + 1, w.touchStart.end(), w.touchStart[used]);
  w.touchList.resize(w.touchStart[256]);
  std::array<std::uint32_t, 256> next;
  std::copy(w.touchStart.begin(), w.touchStart.end() - 1, next.begin());
  // The touches were met in position order, so each register's list comes out sorted.
  for (const auto& [i, r] : touches) w.touchList[next[r]++] = i;
  for (std::size_t i = n; i-- > 0;) w.nextWalkStop[i] = walkStop[i] != 0 ? static_cast<std::uint32_t>(i) : w.nextWalkStop[i + 1];
  for (std::size_t i = n; i-- > 1;) w.targetTree[i] = std::max(w.targetTree[2 * i], w.targetTree[2 * i + 1]);
  return w;
}

const FoldingIndex::WriteUnions& FoldingIndex::writeUnions() const {
  if (writeUnions_) return *writeUnions_;
  WriteUnions& u = writeUnions_.emplace();
  const flow::Facts& f = *facts_;
  const std::size_t n = order_.size();
  const std::size_t blocks = (n + kWritesBlock - 1) / kWritesBlock;
  u.tree.assign(2 * blocks, flow::RegMask{});
  u.nextStop.assign(n + 1, static_cast<std::uint32_t>(n));
  for (std::size_t i = n; i-- > 0;) {
    const int pc = order_[i];
    u.tree[blocks + i / kWritesBlock] |= f.writes.get(pc);
    bool stop = false;
    if (const bytecode::Instruction* ins = f.instructions.get(pc)) {
      switch (ins->op) {
        case bytecode::op::CLOSEUPVALS:
        case bytecode::op::FORGLOOP:
        case bytecode::op::FORNLOOP:
        case bytecode::op::JUMPBACK:
          stop = true;
          break;
        default:
          break;
      }
    }
    u.nextStop[i] = stop ? static_cast<std::uint32_t>(i) : u.nextStop[i + 1];
  }
  for (std::size_t i = blocks; i-- > 1;) u.tree[i] = u.tree[2 * i] | u.tree[2 * i + 1];
  return u;
}

const FoldingIndex::WrittenRegisters& FoldingIndex::written() const {
  if (written_) return *written_;
  WrittenRegisters& w = written_.emplace();
  for (int pc : order_) {
    const flow::RegMask& regs = writes_->get(pc);
    w.twice |= w.once & regs;
    w.once |= regs;
  }
  return w;
}

flow::RegMask FoldingIndex::touchedAt(std::size_t i, int storeReg) const {
  const int pc = order_[i];
  flow::RegMask touched = facts_->defs.get(pc) | facts_->uses.get(pc);
  if (storeReg >= 0) touched.add(storeReg);
  return touched;
}

std::size_t FoldingIndex::indexAtOrAfter(int pc) const {
  if (pc >= 0 && static_cast<std::size_t>(pc) < atOrAfter_.size()) return atOrAfter_[static_cast<std::size_t>(pc)];
  return static_cast<std::size_t>(std::lower_bound(order_.begin(), order_.end(), pc) - order_.begin());
}

int FoldingIndex::rangeMaxTarget(const StoreWalk& walk, std::size_t lo, std::size_t hi) const {
  const std::size_t n = order_.size();
  int best = -1;
  for (lo += n, hi += n; lo < hi; lo >>= 1, hi >>= 1) {
    if (lo & 1) best = std::max(best, walk.targetTree[lo++]);
    if (hi & 1) best = std::max(best, walk.targetTree[--hi]);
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
  const std::vector<flow::RegMask>& tree = writeUnions().tree;
  const std::size_t blocks = tree.size() / 2;
  for (std::size_t l = firstWhole + blocks, h = endWhole + blocks; l < h; l >>= 1, h >>= 1) {
    if (l & 1) out |= tree[l++];
    if (h & 1) out |= tree[--h];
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
  // A register no store fills has no store ahead: no walk is built for it.
  if (!flow::RegMask::inRange(reg) || !storeTargets_.has(reg)) return -1;
  const std::size_t start = indexAtOrAfter(pc), n = order_.size();
  if (start >= n) return -1;
  const StoreWalk& walk = storeWalk();
  const auto u = static_cast<std::size_t>(reg);
  const std::span<const std::uint32_t> events(walk.touchList.data() + walk.touchStart[u],
                                              walk.touchStart[u + 1] - walk.touchStart[u]);
  auto it = std::lower_bound(events.begin(), events.end(), static_cast<std::uint32_t>(start));
  const std::size_t stop = walk.nextWalkStop[start];
  if (it == events.end()) return -1;
  const std::size_t e = *it;
  // The instruction that reads or redefines the register is looked at before
  // it could end the walk as a loop, return or backward jump.
  if (stop < e) return -1;
  if (walk.storeReg[e] != reg) return -1;
  return order_[e] >= rangeMaxTarget(walk, start, e) ? order_[e] : -1;
}

flow::RegMask FoldingIndex::writesBetween(int from, int to) const {
  const std::size_t lo = indexAtOrAfter(from), hi = indexAtOrAfter(to);
  return lo < hi ? rangeWrites(lo, hi) : flow::RegMask{};
}

flow::RegMask FoldingIndex::writesAfter(int pc, int limit) const {
  const std::size_t from = indexAtOrAfter(pc + 1);
  if (from >= order_.size()) return {};
  std::size_t to = writeUnions().nextStop[from];
  if (limit > pc) to = std::min(to, indexAtOrAfter(limit));
  return from < to ? rangeWrites(from, to) : flow::RegMask{};
}

bool FoldingIndex::hasOtherWrite(int reg, int pc) const {
  if (!flow::RegMask::inRange(reg)) return false;
  const WrittenRegisters& w = written();
  if (!w.once.has(reg)) return false;
  if (w.twice.has(reg)) return true;
  // The one write is another position's unless it is pc's own.
  const std::size_t i = indexAtOrAfter(pc);
  return !(i < order_.size() && order_[i] == pc && writes_->get(pc).has(reg));
}

}  // namespace mordwyn::decompiler::expr

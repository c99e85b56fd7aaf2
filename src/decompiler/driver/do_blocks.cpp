#include "decompiler/driver/do_blocks.h"

#include <algorithm>
#include <vector>

#include "decompiler/flow/pc_set.h"
#include "decompiler/function/scopes.h"

namespace mordwyn::decompiler::driver {

namespace {

std::size_t positions(const function::Function& fn) { return fn.proto().code.size() + 1; }

bool liveOrCaptured(const flow::Facts& f, int pc, int r) { return f.liveIn.get(pc).has(r) || f.exposedIn.get(pc).has(r); }

// The earliest start of r's lifetime walking back from pc: the positions
// where r is neither live nor captured, met while walking back through the
// positions where it is. -1 when there is none.
int lifetimeStart(function::Function& fn, int pc, int r) {
  const std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(pc)) << 8 | static_cast<unsigned>(r);
  function::DoBlockMemo& memo = fn.doBlocks();
  if (auto it = memo.lifetimeStarts.find(key); it != memo.lifetimeStarts.end()) return it->second;
  const flow::Facts& f = fn.flowFacts();
  int first = -1;
  flow::PcSet seen(positions(fn));
  std::vector<int> stack{pc};
  while (!stack.empty()) {
    const int x = stack.back();
    stack.pop_back();
    if (!seen.insert(x)) continue;
    if (!liveOrCaptured(f, x, r)) {
      if (first < 0 || x < first) first = x;
      continue;
    }
    for (int p : f.preds.get(x)) stack.push_back(p);
  }
  memo.lifetimeStarts.emplace(key, first);
  return first;
}

// Every register written at n or anywhere reachable from it.
flow::RegMask writesAfter(function::Function& fn, int n) {
  std::optional<flow::ReachSummary>& writes = fn.doBlocks().writesAfter;
  if (!writes) writes.emplace(fn.flowFacts(), static_cast<int>(fn.proto().code.size()));
  return writes->from(n).first;
}

flow::RegMask scopedRegs(const function::Function& fn) {
  flow::RegMask out;
  for (const function::ScopeEntry& s : fn.scopes())
    if (s.regs) out |= *s.regs;
  return out;
}

// The registers of a reused close that a do block around it would declare.
flow::RegMask closedCandidates(const function::Function& fn, int p, const flow::RegMask& scoped) {
  return fn.flowFacts().reusedAtClose.get(p).andNot(fn.boxed()).andNot(scoped);
}

// Where the do block around the reused close at p must start in this walk,
// or -1: the earliest start of the closed registers' lifetimes, moved down
// over the lower registers whose lifetimes run into it and that are dead,
// unscoped and written again after the close.
int blockStart(function::Function& fn, int p, int n, int start, const flow::RegMask& scoped) {
  const flow::Facts& f = fn.flowFacts();
  const flow::RegMask k = closedCandidates(fn, p, scoped);
  if (k.isZero()) return -1;
  int from = -1;
  int lowest = -1;
  k.forEach([&](int r) {
    if (lowest < 0) lowest = r;
    const int s = lifetimeStart(fn, p, r);
    if (s >= 0 && (from < 0 || s < from)) from = s;
  });
  if (from < 0) return -1;

  const int params = fn.proto().parameters;
  if (lowest <= params) return from;
  const flow::RegMask written = writesAfter(fn, n);
  for (int j = lowest - 1; j >= params; --j) {
    if (fn.isBoxed(j) || liveOrCaptured(f, n, j) || !written.has(j) || scoped.has(j) || !liveOrCaptured(f, from, j))
      break;
    const int s = lifetimeStart(fn, from, j);
    if (s < start || s >= from) break;
    from = s;
  }
  return from;
}

// The reused closes of this walk by the position where their block starts.
const std::unordered_map<int, std::vector<int>>& walkIndex(function::Function& fn, int start, int end, const flow::RegMask& scoped) {
  const function::DoBlockWalkKey key{start, end, scoped};
  function::DoBlockMemo& memo = fn.doBlocks();
  if (auto it = memo.walks.find(key); it != memo.walks.end()) return it->second;
  const flow::Facts& f = fn.flowFacts();
  std::unordered_map<int, std::vector<int>> index;
  const std::vector<int>& closes = f.reusedClosePCs;
  for (auto it = std::lower_bound(closes.begin(), closes.end(), start); it != closes.end() && *it < end; ++it) {
    const bytecode::Instruction* ins = f.instructions.get(*it);
    if (ins == nullptr || ins->nextPC > end) continue;
    const int from = blockStart(fn, *it, ins->nextPC, start, scoped);
    if (from >= 0) index[from].push_back(*it);
  }
  return memo.walks.emplace(key, std::move(index)).first->second;
}

// [pc, n) is entered only at pc, holds the close, and leaves only to n, the
// end of the function or the loop's exits and continue targets.
bool singleEntryStretch(const function::Function& fn, int pc, int p, int n, const structure::LoopInfo* loop) {
  const flow::Facts& f = fn.flowFacts();
  const flow::PcSet s = function::reachable(fn, pc, pc, n);
  if (!s.contains(p)) return false;
  const int last = static_cast<int>(fn.proto().code.size());
  bool ok = true;
  s.forEach([&](int x) {
    if (!ok) return;
    if (x != pc)
      for (int q : f.preds.get(x)) ok = ok && s.contains(q);
    for (int t : f.successors.get(x)) {
      if (s.contains(t) || t == n || t == last) continue;
      ok = ok && loop != nullptr && (loop->isExit(t) || loop->isContinue(t));
    }
  });
  return ok;
}

}  // namespace

std::optional<int> findDoBlock(function::Function& fn, int pc, int start, int end, const structure::LoopInfo* loop) {
  const flow::Facts& f = fn.flowFacts();
  if (!fn.normalMode() || f.reusedClosePCs.empty()) return std::nullopt;
  const flow::RegMask scoped = scopedRegs(fn);
  const auto& index = walkIndex(fn, start, end, scoped);
  const auto hit = index.find(pc);
  if (hit == index.end()) return std::nullopt;
  for (int p : hit->second) {
    if (p < pc) continue;
    const int n = f.instructions.get(p)->nextPC;
    if (pc == start && n == end) continue;  // never the whole region
    if (!singleEntryStretch(fn, pc, p, n, loop)) continue;
    const function::ScopeResult inner = function::scope(fn, pc, n, {});
    if (inner.regs && !(closedCandidates(fn, p, scoped) & *inner.regs).isZero()) return n;
  }
  return std::nullopt;
}

}  // namespace mordwyn::decompiler::driver

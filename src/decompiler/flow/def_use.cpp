// Reaching definitions, solved one register at a time over basic blocks.
//
// A bit set per block over every definition site costs blocks x sites bits,
// gigabytes for one large branchy function; even per-register sets of sites
// grow quadratic when a register written in many nested branches flows
// through the rest of the function. So each register gets one value per
// block instead, as in SSA form: the block's entry value is either nothing,
// one definition site, or a merge at that block (where different values
// meet). The merges form a graph whose reachable sites are exactly the
// definitions that reach the block; they are enumerated only for the merges
// reads meet, each merge once (see resolveMerges). Working memory stays
// linear in the function per register in the usual case, and the result is
// the least fixed point of reaching definitions, the same as a solver over
// all sites at once would find.
#include "decompiler/flow/def_use.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <numeric>
#include <tuple>
#include <utility>

#include "common/error.h"
#include "decompiler/flow/def_use_builder.h"
#include "decompiler/flow/scratch_memory.h"

namespace mordwyn::decompiler::flow {

DefUseBuilder::DefUseBuilder(const std::vector<int>& order, DefUseBlocks blocks, const PcMasks& uses,
                             const PcMasks& writes, int params, std::size_t keep, const PcMasks* ends,
                             std::pmr::memory_resource* memory)
    : memory_(memory),
      order_(order),
      writes_(writes),
      hasEnds_(ends != nullptr),
      n_(order.size()),
      keep_(std::max<std::size_t>(keep, 1)),
      blocks_(std::move(blocks)) {
  params_ = std::clamp(params, 0, 256);
  collectRegisters(uses, writes, ends);
}

DefUse DefUseBuilder::run() {
  value_.assign(blocks_.count, -1);
  lastDef_.assign(blocks_.count, -1);
  firstPlaced_.assign(blocks_.count, 0);
  lastPlaced_.assign(blocks_.count, 0);
  // A block whose value changes late in a pass is seen by the blocks after
  // it in that same pass; only one with a successor at or before it in the
  // order (a back edge) can leave a block that has to be visited again.
  Array<int> place(blocks_.count, 0, memory_);
  for (std::size_t k = 0; k < blocks_.rpo.size(); ++k) place[static_cast<std::size_t>(blocks_.rpo[k])] = static_cast<int>(k);
  feedsBack_.assign(blocks_.count, 0);
  for (std::size_t m = 0; m < blocks_.count; ++m)
    for (std::uint32_t e = blocks_.predOffset[m]; e < blocks_.predOffset[m + 1]; ++e) {
      const auto p = static_cast<std::size_t>(blocks_.pred[e]);
      if (place[p] >= place[m]) feedsBack_[p] = 1;
    }
  // At most one list per read and per definition, most of one position:
  // sized once instead of grown by doubling.
  useDefEntries_.reserve(readerList_.size());
  defUseEntries_.reserve(writerList_.size() + static_cast<std::size_t>(params_));
  out_.data_.reserve(readerList_.size() + writerList_.size());
  // Only a register something reads can have a definition-use pair.
  for (int r = 0; r < regEnd_; ++r)
    if (readerStart_[static_cast<std::size_t>(r)] != readerStart_[static_cast<std::size_t>(r) + 1]) solveRegister(r);
  const int lastPc = order_.empty() ? -1 : *std::max_element(order_.begin(), order_.end());
  out_.defUses_.build(defUseEntries_, lastPc);
  out_.useDefs_.build(useDefEntries_, lastPc);
  return std::move(out_);
}

// Per register, the positions (order indexes) that write it and that read
// it, ascending by position.
void DefUseBuilder::collectRegisters(const PcMasks& uses, const PcMasks& writes, const PcMasks* ends) {
  Array<int> byPosition(memory_);
  const bool sorted = std::is_sorted(order_.begin(), order_.end());
  if (!sorted) {
    byPosition.resize(n_);
    std::iota(byPosition.begin(), byPosition.end(), 0);
    std::stable_sort(byPosition.begin(), byPosition.end(),
                     [&](int a, int b) { return order_[static_cast<std::size_t>(a)] < order_[static_cast<std::size_t>(b)]; });
  }
  auto positionAt = [&](std::size_t k) { return sorted ? static_cast<int>(k) : byPosition[k]; };
  // Every (register, order index) pair is taken in one walk over the bits,
  // then grouped by register; the grouping is stable, so each register's
  // list stays in position order.
  Array<std::pair<std::uint8_t, int>> wrote(memory_), read(memory_);
  wrote.reserve(n_);
  read.reserve(2 * n_);
  RegMask any;
  for (std::size_t k = 0; k < n_; ++k) {
    const int i = positionAt(k);
    const int pc = order_[static_cast<std::size_t>(i)];
    const RegMask w = ends != nullptr ? writes.get(pc) | ends->get(pc) : writes.get(pc), u = uses.get(pc);
    w.forEach([&](int r) { wrote.emplace_back(static_cast<std::uint8_t>(r), i); });
    u.forEach([&](int r) { read.emplace_back(static_cast<std::uint8_t>(r), i); });
    any |= w | u;
  }
  // Registers past the highest one named cost nothing below.
  for (int w = 3; w >= 0 && regEnd_ == 0; --w)
    if (any.w[static_cast<std::size_t>(w)] != 0)
      regEnd_ = 64 * w + 64 - std::countl_zero(any.w[static_cast<std::size_t>(w)]);
  groupByRegister(wrote, regEnd_, writerStart_, writerList_);
  groupByRegister(read, regEnd_, readerStart_, readerList_);
}

void DefUseBuilder::groupByRegister(std::span<const std::pair<std::uint8_t, int>> pairs, int regEnd,
                                    Array<std::uint32_t>& start, Array<int>& list) {
  const auto end = static_cast<std::size_t>(regEnd);
  start.assign(end + 1, 0);
  for (const auto& [r, i] : pairs) ++start[static_cast<std::size_t>(r) + 1];
  for (std::size_t r = 0; r < end; ++r) start[r + 1] += start[r];
  list.resize(pairs.size());
  std::array<std::uint32_t, 256> next;  // on the stack: this runs twice per function
  std::copy(start.begin(), start.end() - 1, next.begin());
  for (const auto& [r, i] : pairs) list[next[r]++] = i;
}

void DefUseBuilder::solveRegister(int r) {
  const std::span<const int> writers = writersOf(r);
  const std::span<const int> readers = readersOf(r);
  const int param = r < params_ ? 1 : 0;
  if (readers.empty() || (writers.empty() && param == 0)) return;

  // Site numbers ascend with the position: the parameter (-1) first. A
  // block's value is -1 (nothing), a site number, or mergeBase + the block
  // (different values meet there).
  const int sites = static_cast<int>(writers.size()) + param;
  const int mergeBase = sites;
  if (hasEnds_) {
    endsOnly_.assign(static_cast<std::size_t>(sites), 0);
    for (std::size_t t = 0; t < writers.size(); ++t)
      endsOnly_[t + static_cast<std::size_t>(param)] =
          writes_.get(order_[static_cast<std::size_t>(writers[t])]).has(r) ? 0 : 1;
  }

  // (block, place in block, site) of every write, in block order; a block
  // that writes the register sends out its last write.
  Array<PlacedWrite>& placed = placed_;
  placed.clear();
  for (std::size_t t = 0; t < writers.size(); ++t) {
    const auto i = static_cast<std::size_t>(writers[t]);
    placed.push_back(PlacedWrite{placeKey(blocks_.blockOf[i], blocks_.placeInBlock[i]), static_cast<int>(t) + param});
  }
  // Usually in block order already: blocks are mostly numbered along the code.
  auto earlier = [](const PlacedWrite& x, const PlacedWrite& y) { return x.at < y.at; };
  if (!std::is_sorted(placed.begin(), placed.end(), earlier)) std::sort(placed.begin(), placed.end(), earlier);
  for (std::size_t k = 0; k < placed.size(); ++k) {
    const auto b = static_cast<std::size_t>(placed[k].block());
    if (lastDef_[b] < 0) firstPlaced_[b] = static_cast<int>(k);
    lastPlaced_[b] = static_cast<int>(k);
    lastDef_[b] = placed[k].site;
  }

  // Harvest: each read sees the last write before it in its block, else the
  // block's entry value. Reads that a write in their own block reaches need
  // no entry values: a register only ever read after a write in the same
  // block (most temporaries) settles without them.
  constexpr int kAtEntry = -2;
  Array<int>& seen = seen_;
  seen.resize(readers.size());
  bool entryNeeded = false;
  for (std::size_t t = 0; t < readers.size(); ++t) {
    const auto ui = static_cast<std::size_t>(readers[t]);
    const int b = blocks_.blockOf[ui];
    const auto ub = static_cast<std::size_t>(b);
    int v = kAtEntry;
    if (lastDef_[ub] >= 0) {  // searched among the block's own writes only
      const auto first = placed.begin() + firstPlaced_[ub];
      const auto last = placed.begin() + lastPlaced_[ub] + 1;
      const std::uint64_t at = placeKey(b, blocks_.placeInBlock[ui]);
      // A block holds few writes of one register as a rule: those are
      // stepped through, a long run is halved.
      auto it = first;
      if (last - first <= 8) {
        while (it != last && it->at < at) ++it;
      } else {
        it = std::lower_bound(first, last, at, [](const PlacedWrite& w, std::uint64_t key) { return w.at < key; });
      }
      if (it != first) v = std::prev(it)->site;
    }
    entryNeeded = entryNeeded || v == kAtEntry;
    seen[t] = v;
  }
  if (entryNeeded) {
    solveEntryValues(param, mergeBase);
    for (std::size_t t = 0; t < readers.size(); ++t)
      if (seen[t] == kAtEntry) seen[t] = value_[static_cast<std::size_t>(blocks_.blockOf[static_cast<std::size_t>(readers[t])])];
  }
  resolveMerges(seen, sites, mergeBase, param);

  // Each read's list goes straight into the shared positions, as store()
  // would put it there.
  std::vector<int>& data = out_.data_;
  for (std::size_t t = 0; t < readers.size(); ++t) {
    const int v = seen[t];
    if (v < 0 || (v < sites && isEndOnly(v))) continue;
    const int single = v;
    std::span<const int> reached = v < sites ? std::span<const int>(&single, 1) : sitesOfMerge(v - mergeBase);
    if (reached.empty()) continue;
    MORDWYN_CHECK(data.size() + reached.size() <= UINT32_MAX, "definition-use lists too large");
    const int pc = order_[static_cast<std::size_t>(readers[t])];
    const auto offset = static_cast<std::uint32_t>(data.size());
    for (int site : reached) data.push_back(sitePc(writers, param, site));
    out_.steps_ += reached.size();
    useDefEntries_.emplace_back(DefUse::key(DefSite{pc, r}), DefUse::Range{offset, static_cast<std::uint32_t>(reached.size())});
  }
  collectUses(readers, writers, seen, sites, mergeBase, param, r);

  for (const PlacedWrite& w : placed) lastDef_[static_cast<std::size_t>(w.block())] = -1;
}

// Entry values, round-robin in reverse post-order until no change can
// reach a block already visited in the pass (see feedsBack_). A merge
// stays a merge: were its inputs to agree later, it would still
// reach exactly what they reach.
void DefUseBuilder::solveEntryValues(int param, int mergeBase) {
  std::fill(value_.begin(), value_.end(), -1);
  for (long long pass = 0;; ++pass) {
    MORDWYN_CHECK(pass <= 4LL * static_cast<long long>(blocks_.count) + 16, "reaching definitions do not settle");
    bool changed = false;
    out_.steps_ += blocks_.rpo.size();
    for (int b : blocks_.rpo) {
      const auto ub = static_cast<std::size_t>(b);
      const int merge = mergeBase + b;
      if (value_[ub] == merge) continue;
      int incoming = param != 0 && b == blocks_.entry ? 0 : -1;
      bool differ = false;
      for (std::uint32_t e = blocks_.predOffset[ub]; e < blocks_.predOffset[ub + 1] && !differ; ++e) {
        ++out_.steps_;
        const int o = outValue(blocks_.pred[e]);
        if (o < 0 || o == incoming) continue;
        if (incoming < 0)
          incoming = o;
        else
          differ = true;
      }
      const int v = differ ? merge : incoming;
      if (v != value_[ub]) {
        value_[ub] = v;
        changed = changed || feedsBack_[ub] != 0;
      }
    }
    if (!changed) break;
  }
}

void DefUseBuilder::store(EntryList& entries, DefSite key, std::span<const int> positions) {
  MORDWYN_CHECK(out_.data_.size() + positions.size() <= UINT32_MAX, "definition-use lists too large");
  const auto offset = static_cast<std::uint32_t>(out_.data_.size());
  // Most lists hold one position; a range insert costs more than the push.
  if (positions.size() == 1)
    out_.data_.push_back(positions[0]);
  else
    out_.data_.insert(out_.data_.end(), positions.begin(), positions.end());
  out_.steps_ += positions.size();
  entries.emplace_back(DefUse::key(key), DefUse::Range{offset, static_cast<std::uint32_t>(positions.size())});
}

DefUse computeDefUse(const std::vector<int>& order, const PcLists& successors, const PcMasks& uses,
                     const PcMasks& writes, int params, int entry, std::size_t keep, const PcMasks* ends) {
  if (order.empty()) return DefUse{};
  ScratchMemory scratch(order.size());
  return DefUseBuilder(order, buildDefUseBlocks(order, successors, entry, scratch.resource()), uses, writes, params, keep,
                       ends, scratch.resource())
      .run();
}

std::optional<DefUse> DefUseBuilder::straightLine(const std::vector<int>& order, const FlatGraph& graph, const PcMasks& uses,
                                                  const PcMasks& writes, int params, int entry, std::size_t keep,
                                                  const PcMasks* ends, std::pmr::memory_resource* memory) {
  const std::size_t n = order.size();
  if (n == 0 || graph.index.find(entry) != 0 || !runsStraight(graph, n)) return std::nullopt;
  for (std::uint32_t e = graph.succOffset[n - 1]; e < graph.succOffset[n]; ++e)
    if (static_cast<std::size_t>(graph.succ[e]) < n) return std::nullopt;

  keep = std::max<std::size_t>(keep, 1);
  const int paramCount = std::clamp(params, 0, 256);
  DefUse out;
  EntryList defUseEntries(memory), useDefEntries(memory);
  // About one read a position: one use list each, and as many positions in
  // the definitions' lists.
  useDefEntries.reserve(n);
  defUseEntries.reserve(n);
  out.data_.reserve(2 * n);
  // Per register: the definition its reads see (a position, -1 for a
  // parameter's entry value, kNone for nothing), whether that position only
  // ends it, and the highest reads of it so far.
  constexpr int kNone = -2;
  std::array<int, 256> site;
  site.fill(kNone);
  for (int r = 0; r < paramCount; ++r) site[static_cast<std::size_t>(r)] = -1;
  std::array<std::uint8_t, 256> endOnly{};
  // Grown to the highest register read: most functions name a few.
  Array<TopPositions> reads(memory);
  auto readsOf = [&](std::size_t u) -> TopPositions& {
    if (u >= reads.size()) reads.resize(u + 1);
    return reads[u];
  };
  auto close = [&](int r) {
    const auto u = static_cast<std::size_t>(r);
    if (site[u] == kNone || endOnly[u] != 0 || u >= reads.size() || reads[u].empty()) return;
    const std::span<const int> positions = reads[u].view();
    MORDWYN_CHECK(out.data_.size() + positions.size() <= UINT32_MAX, "definition-use lists too large");
    const auto offset = static_cast<std::uint32_t>(out.data_.size());
    out.data_.insert(out.data_.end(), positions.begin(), positions.end());
    out.steps_ += positions.size();
    defUseEntries.emplace_back(DefUse::key(DefSite{site[u], r}), DefUse::Range{offset, static_cast<std::uint32_t>(positions.size())});
  };
  RegMask named;
  for (int pc : order) {
    ++out.steps_;
    const RegMask u = uses.get(pc);
    u.forEach([&](int r) {
      const auto ur = static_cast<std::size_t>(r);
      if (site[ur] == kNone || endOnly[ur] != 0) return;
      MORDWYN_CHECK(out.data_.size() < UINT32_MAX, "definition-use lists too large");
      useDefEntries.emplace_back(DefUse::key(DefSite{pc, r}), DefUse::Range{static_cast<std::uint32_t>(out.data_.size()), 1});
      out.data_.push_back(site[ur]);
      readsOf(ur).add(pc, keep);
    });
    // Reads come before the position's own writes.
    const RegMask w = ends != nullptr ? writes.get(pc) | ends->get(pc) : writes.get(pc);
    if (w.isZero()) continue;
    const RegMask wrote = writes.get(pc);
    w.forEach([&](int r) {
      close(r);
      const auto ur = static_cast<std::size_t>(r);
      site[ur] = pc;
      endOnly[ur] = wrote.has(r) ? 0 : 1;
      if (ur < reads.size()) reads[ur].clear();
    });
    named |= w;
  }
  (named | maskAbove(0, paramCount)).forEach(close);
  const int lastPc = *std::max_element(order.begin(), order.end());
  out.defUses_.build(defUseEntries, lastPc);
  out.useDefs_.build(useDefEntries, lastPc);
  return out;
}

DefUse computeDefUseOnGraph(const std::vector<int>& order, const FlatGraph& graph, const PcMasks& uses, const PcMasks& writes,
                     int params, int entry, std::size_t keep, const PcMasks* ends) {
  if (order.empty()) return DefUse{};
  ScratchMemory scratch(order.size());
  if (std::optional<DefUse> straight =
          DefUseBuilder::straightLine(order, graph, uses, writes, params, entry, keep, ends, scratch.resource()))
    return std::move(*straight);
  return DefUseBuilder(order, buildDefUseBlocksOnGraph(order, graph, entry, scratch.resource()), uses, writes, params,
                       keep, ends, scratch.resource())
      .run();
}

}  // namespace mordwyn::decompiler::flow

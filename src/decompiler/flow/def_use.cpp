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
#include <iterator>
#include <numeric>
#include <tuple>
#include <utility>

#include "common/error.h"
#include "decompiler/flow/def_use_builder.h"

namespace mordwyn::decompiler::flow {

DefUseBuilder::DefUseBuilder(const std::vector<int>& order, DefUseBlocks blocks, const PcMasks& uses,
                             const PcMasks& writes, int params, std::size_t keep, const PcMasks* ends)
    : order_(order),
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
  nodeIndex_.assign(blocks_.count, -1);
  nodeLow_.assign(blocks_.count, 0);
  sccOf_.assign(blocks_.count, -1);
  nodeStamp_.assign(blocks_.count, 0);
  // A block whose value changes late in a pass is seen by the blocks after
  // it in that same pass; only one with a successor at or before it in the
  // order (a back edge) can leave a block that has to be visited again.
  std::vector<int> place(blocks_.count, 0);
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
  for (int r = 0; r < 256; ++r)
    if (readerStart_[static_cast<std::size_t>(r)] != readerStart_[static_cast<std::size_t>(r) + 1]) solveRegister(r);
  out_.defUses_.build(defUseEntries_);
  out_.useDefs_.build(useDefEntries_);
  return std::move(out_);
}

// Per register, the positions (order indexes) that write it and that read
// it, ascending by position.
void DefUseBuilder::collectRegisters(const PcMasks& uses, const PcMasks& writes, const PcMasks* ends) {
  std::vector<int> byPosition;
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
  std::vector<std::pair<std::uint8_t, int>> wrote, read;
  wrote.reserve(n_);
  read.reserve(2 * n_);
  for (std::size_t k = 0; k < n_; ++k) {
    const int i = positionAt(k);
    const int pc = order_[static_cast<std::size_t>(i)];
    const RegMask w = ends != nullptr ? writes.get(pc) | ends->get(pc) : writes.get(pc);
    w.forEach([&](int r) { wrote.emplace_back(static_cast<std::uint8_t>(r), i); });
    uses.get(pc).forEach([&](int r) { read.emplace_back(static_cast<std::uint8_t>(r), i); });
  }
  groupByRegister(wrote, writerStart_, writerList_);
  groupByRegister(read, readerStart_, readerList_);
}

void DefUseBuilder::groupByRegister(const std::vector<std::pair<std::uint8_t, int>>& pairs,
                                    std::vector<std::uint32_t>& start, std::vector<int>& list) {
  start.assign(257, 0);
  for (const auto& [r, i] : pairs) ++start[static_cast<std::size_t>(r) + 1];
  for (std::size_t r = 0; r < 256; ++r) start[r + 1] += start[r];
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
  std::vector<PlacedWrite>& placed = placed_;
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

  // Entry values, round-robin in reverse post-order until no change can
  // reach a block already visited in the pass (see feedsBack_). A merge
  // stays a merge: were its inputs to agree later, it would still
  // reach exactly what they reach.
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

  // Harvest: each read sees the last write before it in its block, else the
  // block's entry value.
  std::vector<int>& seen = seen_;
  seen.resize(readers.size());
  for (std::size_t t = 0; t < readers.size(); ++t) {
    const auto ui = static_cast<std::size_t>(readers[t]);
    const int b = blocks_.blockOf[ui];
    const auto ub = static_cast<std::size_t>(b);
    int v = value_[ub];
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
    seen[t] = v;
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
  return DefUseBuilder(order, buildDefUseBlocks(order, successors, entry), uses, writes, params, keep, ends).run();
}

DefUse computeDefUseOnGraph(const std::vector<int>& order, const FlatGraph& graph, const PcMasks& uses, const PcMasks& writes,
                     int params, int entry, std::size_t keep, const PcMasks* ends) {
  if (order.empty()) return DefUse{};
  return DefUseBuilder(order, buildDefUseBlocksOnGraph(order, graph, entry), uses, writes, params, keep, ends).run();
}

}  // namespace mordwyn::decompiler::flow

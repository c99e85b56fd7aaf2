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

#include <cstdint>
#include <iterator>
#include <numeric>
#include <tuple>
#include <unordered_map>

#include "common/error.h"

namespace mordwyn::decompiler {

class defUseBuilder {
 public:
  defUseBuilder(const std::vector<int>& order, const pcLists& successors, const pcMasks& uses,
                const pcMasks& writes, int params, int entry, std::size_t keep)
      : order_(order), n_(order.size()), keep_(std::max<std::size_t>(keep, 1)) {
    params_ = std::clamp(params, 0, 256);
    buildGraph(successors, entry);
    collectRegisters(uses, writes);
  }

  DefUse run() {
    value_.assign(blocks_, -1);
    lastDef_.assign(blocks_, -1);
    nodeIndex_.assign(blocks_, -1);
    nodeLow_.assign(blocks_, 0);
    sccOf_.assign(blocks_, -1);
    nodeStamp_.assign(blocks_, 0);
    for (int r = 0; r < 256; ++r) solveRegister(r);
    out_.defUses_.build(defUseEntries_);
    out_.useDefs_.build(useDefEntries_);
    return std::move(out_);
  }

 private:
  void buildGraph(const pcLists& successors, int entry) {
    const PcIndex index = PcIndex::ofList(order_);
    succOffset_.assign(n_ + 1, 0);
    std::vector<int> inDegree(n_, 0);
    for (std::size_t i = 0; i < n_; ++i) {
      for (int s : successors.get(order_[i])) {
        const int j = index.find(s);
        if (j < 0) continue;
        succ_.push_back(j);
        ++inDegree[static_cast<std::size_t>(j)];
      }
      succOffset_[i + 1] = static_cast<std::uint32_t>(succ_.size());
    }
    auto outDegree = [&](std::size_t i) { return succOffset_[i + 1] - succOffset_[i]; };

    const int entryIndex = index.find(entry);
    std::vector<std::uint8_t> leader(n_, 0);
    if (entryIndex >= 0) leader[static_cast<std::size_t>(entryIndex)] = 1;
    for (std::size_t i = 0; i < n_; ++i) {
      if (inDegree[i] != 1) leader[i] = 1;
      if (outDegree(i) != 1)
        for (std::uint32_t e = succOffset_[i]; e < succOffset_[i + 1]; ++e) leader[static_cast<std::size_t>(succ_[e])] = 1;
    }

    // Chains of single-successor, single-predecessor positions; the leftover
    // positions lie on cycles that no leader reaches.
    blockOf_.assign(n_, -1);
    placeInBlock_.assign(n_, 0);
    std::vector<int> blockLast;
    auto open = [&](std::size_t first) {
      const int b = static_cast<int>(blockLast.size());
      std::size_t cur = first;
      int place = 0;
      for (;;) {
        blockOf_[cur] = b;
        placeInBlock_[cur] = place++;
        if (outDegree(cur) != 1) break;
        const auto next = static_cast<std::size_t>(succ_[succOffset_[cur]]);
        if (leader[next] != 0 || blockOf_[next] >= 0) break;
        cur = next;
      }
      blockLast.push_back(static_cast<int>(cur));
    };
    for (std::size_t i = 0; i < n_; ++i)
      if (leader[i] != 0 && blockOf_[i] < 0) open(i);
    for (std::size_t i = 0; i < n_; ++i)
      if (blockOf_[i] < 0) open(i);
    blocks_ = blockLast.size();

    blockSuccOffset_.assign(blocks_ + 1, 0);
    for (std::size_t b = 0; b < blocks_; ++b) {
      const auto last = static_cast<std::size_t>(blockLast[b]);
      for (std::uint32_t e = succOffset_[last]; e < succOffset_[last + 1]; ++e)
        blockSucc_.push_back(blockOf_[static_cast<std::size_t>(succ_[e])]);
      blockSuccOffset_[b + 1] = static_cast<std::uint32_t>(blockSucc_.size());
    }
    entryBlock_ = entryIndex >= 0 ? blockOf_[static_cast<std::size_t>(entryIndex)] : -1;

    // Predecessor blocks, and an order in which most blocks come after their
    // predecessors: reverse post-order from the entry, then from every block
    // the entry does not reach.
    blockPredOffset_.assign(blocks_ + 1, 0);
    for (int s : blockSucc_) ++blockPredOffset_[static_cast<std::size_t>(s) + 1];
    for (std::size_t b = 0; b < blocks_; ++b) blockPredOffset_[b + 1] += blockPredOffset_[b];
    blockPred_.assign(blockSucc_.size(), 0);
    {
      std::vector<std::uint32_t> fill(blockPredOffset_.begin(), blockPredOffset_.end() - 1);
      for (std::size_t b = 0; b < blocks_; ++b)
        for (std::uint32_t e = blockSuccOffset_[b]; e < blockSuccOffset_[b + 1]; ++e)
          blockPred_[fill[static_cast<std::size_t>(blockSucc_[e])]++] = static_cast<int>(b);
    }
    std::vector<std::uint8_t> seen(blocks_, 0);
    std::vector<std::pair<int, std::uint32_t>> stack;  // block, next successor entry
    rpo_.reserve(blocks_);
    auto search = [&](int root) {
      if (seen[static_cast<std::size_t>(root)] != 0) return;
      seen[static_cast<std::size_t>(root)] = 1;
      stack.emplace_back(root, blockSuccOffset_[static_cast<std::size_t>(root)]);
      while (!stack.empty()) {
        auto& [b, e] = stack.back();
        if (e < blockSuccOffset_[static_cast<std::size_t>(b) + 1]) {
          const int s = blockSucc_[e++];
          if (seen[static_cast<std::size_t>(s)] == 0) {
            seen[static_cast<std::size_t>(s)] = 1;
            stack.emplace_back(s, blockSuccOffset_[static_cast<std::size_t>(s)]);
          }
          continue;
        }
        rpo_.push_back(b);
        stack.pop_back();
      }
    };
    if (entryBlock_ >= 0) search(entryBlock_);
    for (std::size_t b = 0; b < blocks_; ++b) search(static_cast<int>(b));
    std::reverse(rpo_.begin(), rpo_.end());
  }

  // Per register, the positions (order indexes) that write it and that read
  // it, ascending by position.
  void collectRegisters(const pcMasks& uses, const pcMasks& writes) {
    std::vector<int> byPosition(n_);
    std::iota(byPosition.begin(), byPosition.end(), 0);
    if (!std::is_sorted(order_.begin(), order_.end()))
      std::stable_sort(byPosition.begin(), byPosition.end(),
                       [&](int a, int b) { return order_[static_cast<std::size_t>(a)] < order_[static_cast<std::size_t>(b)]; });
    for (int i : byPosition) {
      const int pc = order_[static_cast<std::size_t>(i)];
      writes.get(pc).forEach([&](int r) { writers_[static_cast<std::size_t>(r)].push_back(i); });
      uses.get(pc).forEach([&](int r) { readers_[static_cast<std::size_t>(r)].push_back(i); });
    }
  }

  // The value block b sends to its successors for the register being solved.
  int outValue(int b) const {
    const int def = lastDef_[static_cast<std::size_t>(b)];
    return def >= 0 ? def : value_[static_cast<std::size_t>(b)];
  }

  void solveRegister(int r) {
    const std::vector<int>& writers = writers_[static_cast<std::size_t>(r)];
    const std::vector<int>& readers = readers_[static_cast<std::size_t>(r)];
    const int param = r < params_ ? 1 : 0;
    if (readers.empty() || (writers.empty() && param == 0)) return;

    // Site numbers ascend with the position: the parameter (-1) first. A
    // block's value is -1 (nothing), a site number, or mergeBase + the block
    // (different values meet there).
    const int sites = static_cast<int>(writers.size()) + param;
    const int mergeBase = sites;
    auto sitePc = [&](int s) {
      return s < param ? -1 : order_[static_cast<std::size_t>(writers[static_cast<std::size_t>(s - param)])];
    };

    // (block, place in block, site) of every write, in block order; a block
    // that writes the register sends out its last write.
    std::vector<std::tuple<int, int, int>> placed;
    placed.reserve(writers.size());
    for (std::size_t t = 0; t < writers.size(); ++t) {
      const auto i = static_cast<std::size_t>(writers[t]);
      placed.emplace_back(blockOf_[i], placeInBlock_[i], static_cast<int>(t) + param);
    }
    std::sort(placed.begin(), placed.end());
    for (const auto& [b, place, site] : placed) lastDef_[static_cast<std::size_t>(b)] = site;

    // Entry values, round-robin in reverse post-order until they settle. A
    // merge stays a merge: were its inputs to agree later, it would still
    // reach exactly what they reach.
    std::fill(value_.begin(), value_.end(), -1);
    for (long long pass = 0;; ++pass) {
      MORDWYN_CHECK(pass <= 4LL * static_cast<long long>(blocks_) + 16, "reaching definitions do not settle");
      bool changed = false;
      out_.steps_ += rpo_.size();
      for (int b : rpo_) {
        const auto ub = static_cast<std::size_t>(b);
        const int merge = mergeBase + b;
        if (value_[ub] == merge) continue;
        int incoming = param != 0 && b == entryBlock_ ? 0 : -1;
        bool differ = false;
        for (std::uint32_t e = blockPredOffset_[ub]; e < blockPredOffset_[ub + 1] && !differ; ++e) {
          ++out_.steps_;
          const int o = outValue(blockPred_[e]);
          if (o < 0 || o == incoming) continue;
          if (incoming < 0)
            incoming = o;
          else
            differ = true;
        }
        const int v = differ ? merge : incoming;
        if (v != value_[ub]) {
          value_[ub] = v;
          changed = true;
        }
      }
      if (!changed) break;
    }

    // Harvest: each read sees the last write before it in its block, else the
    // block's entry value.
    std::vector<int> seen;  // per reader: the value it sees
    seen.reserve(readers.size());
    for (int i : readers) {
      const auto ui = static_cast<std::size_t>(i);
      const int b = blockOf_[ui];
      auto it = std::lower_bound(placed.begin(), placed.end(), std::make_tuple(b, placeInBlock_[ui], -1));
      seen.push_back(it != placed.begin() && std::get<0>(*std::prev(it)) == b ? std::get<2>(*std::prev(it))
                                                                              : value_[static_cast<std::size_t>(b)]);
    }
    resolveMerges(seen, sites, mergeBase, param);

    std::vector<int> reachingPcs;
    for (std::size_t t = 0; t < readers.size(); ++t) {
      const int v = seen[t];
      if (v < 0) continue;
      const int single = v;
      std::span<const int> reached = v < sites ? std::span<const int>(&single, 1) : sitesOfMerge(v - mergeBase);
      const int pc = order_[static_cast<std::size_t>(readers[t])];
      reachingPcs.clear();
      for (int site : reached) reachingPcs.push_back(sitePc(site));
      if (!reachingPcs.empty()) store(useDefEntries_, defSite{pc, r}, reachingPcs);
    }
    collectUses(readers, seen, sites, mergeBase, param, r, sitePc);

    for (const auto& p : placed) lastDef_[static_cast<std::size_t>(std::get<0>(p))] = -1;
  }

  // The sites that reach the merges the reads meet, each merge resolved once.
  //
  // A merge reaches the sites that flow into it directly plus everything the
  // merges feeding it reach. Walking back from every read separately costs
  // the length of the chain behind it per read, quadratic for a long chain
  // of merges. Instead the merges behind the reads are split into strongly
  // connected components (Tarjan, with an explicit stack), which come out
  // feeders first; a component's set is then the union of its direct sites
  // and its feeders' finished sets.
  //
  // Only components that a read meets, or that feed two or more components,
  // keep a set of their own. Any other component feeds exactly one, and is
  // walked through as part of the first kept component above it, once; so a
  // long chain of merges behind a single read costs one walk, not a set per
  // link. A kept set equal to its largest feeder's set shares that storage.
  void resolveMerges(const std::vector<int>& seen, int sites, int mergeBase, int param) {
    for (int b : nodeTouched_) {
      nodeIndex_[static_cast<std::size_t>(b)] = -1;
      sccOf_[static_cast<std::size_t>(b)] = -1;
    }
    nodeTouched_.clear();
    sccStart_.assign(1, 0);
    sccMembers_.clear();
    memo_.clear();
    if (std::none_of(seen.begin(), seen.end(), [&](int v) { return v >= sites; })) return;

    // The merge that block m's predecessor edge e brings in, or -1.
    auto feeder = [&](std::uint32_t e) {
      const int o = outValue(blockPred_[e]);
      return o >= mergeBase ? o - mergeBase : -1;
    };

    int counter = 0;
    std::vector<std::pair<int, std::uint32_t>>& frames = tarjanFrames_;  // merge, next predecessor entry
    std::vector<int>& open = tarjanStack_;
    frames.clear();
    open.clear();
    auto enter = [&](int m) {
      const auto um = static_cast<std::size_t>(m);
      nodeIndex_[um] = nodeLow_[um] = counter++;
      nodeTouched_.push_back(m);
      open.push_back(m);
      frames.emplace_back(m, blockPredOffset_[um]);
    };
    for (int v : seen) {
      if (v < sites || nodeIndex_[static_cast<std::size_t>(v - mergeBase)] >= 0) continue;
      enter(v - mergeBase);
      while (!frames.empty()) {
        const int m = frames.back().first;
        const auto um = static_cast<std::size_t>(m);
        std::uint32_t& e = frames.back().second;
        if (e < blockPredOffset_[um + 1]) {
          const int w = feeder(e++);
          if (w < 0) continue;
          const auto uw = static_cast<std::size_t>(w);
          if (nodeIndex_[uw] < 0)
            enter(w);
          else if (sccOf_[uw] < 0)  // still open: part of the current path's component
            nodeLow_[um] = std::min(nodeLow_[um], nodeIndex_[uw]);
          continue;
        }
        frames.pop_back();
        if (!frames.empty()) {
          const auto up = static_cast<std::size_t>(frames.back().first);
          nodeLow_[up] = std::min(nodeLow_[up], nodeLow_[um]);
        }
        if (nodeLow_[um] != nodeIndex_[um]) continue;
        const int c = static_cast<int>(sccStart_.size()) - 1;
        for (;;) {
          const int w = open.back();
          open.pop_back();
          sccOf_[static_cast<std::size_t>(w)] = c;
          sccMembers_.push_back(w);
          if (w == m) break;
        }
        sccStart_.push_back(static_cast<std::uint32_t>(sccMembers_.size()));
      }
    }

    const std::size_t comps = sccStart_.size() - 1;
    sccKeep_.assign(comps, 0);
    sccLastParent_.assign(comps, -1);
    sccOffset_.assign(comps, 0);
    sccCount_.assign(comps, 0);
    sccStamp_.assign(comps, 0);
    siteStamp_.assign(static_cast<std::size_t>(sites), 0);
    if (epoch_ > UINT32_MAX - comps - 1) {  // nodeStamp_ outlives a register
      std::fill(nodeStamp_.begin(), nodeStamp_.end(), 0);
      epoch_ = 0;
    }
    for (int v : seen)
      if (v >= sites) sccKeep_[static_cast<std::size_t>(sccOf_[static_cast<std::size_t>(v - mergeBase)])] = 2;
    for (std::size_t c = 0; c < comps; ++c)
      for (std::uint32_t k = sccStart_[c]; k < sccStart_[c + 1]; ++k) {
        const auto m = static_cast<std::size_t>(sccMembers_[k]);
        for (std::uint32_t e = blockPredOffset_[m]; e < blockPredOffset_[m + 1]; ++e) {
          const int w = feeder(e);
          if (w < 0) continue;
          const auto d = static_cast<std::size_t>(sccOf_[static_cast<std::size_t>(w)]);
          if (d == c || sccLastParent_[d] == static_cast<int>(c)) continue;
          sccLastParent_[d] = static_cast<int>(c);
          if (sccKeep_[d] < 2) ++sccKeep_[d];  // 1: one parent so far, 2: kept
        }
      }

    // Feeders come first, so every kept set a walk meets is finished.
    std::vector<int>& stack = mergeStack_;
    for (std::size_t c = 0; c < comps; ++c) {
      if (sccKeep_[c] < 2) continue;
      ++epoch_;
      const std::size_t first = memo_.size();
      std::size_t widest = comps;  // the largest kept feeder met
      auto meetSite = [&](int o) {
        ++out_.steps_;
        if (siteStamp_[static_cast<std::size_t>(o)] != epoch_) {
          siteStamp_[static_cast<std::size_t>(o)] = epoch_;
          memo_.push_back(o);
        }
      };
      stack.clear();
      for (std::uint32_t k = sccStart_[c]; k < sccStart_[c + 1]; ++k) {
        nodeStamp_[static_cast<std::size_t>(sccMembers_[k])] = epoch_;
        stack.push_back(sccMembers_[k]);
      }
      while (!stack.empty()) {
        const auto m = static_cast<std::size_t>(stack.back());
        stack.pop_back();
        if (param != 0 && static_cast<int>(m) == entryBlock_) meetSite(0);
        for (std::uint32_t e = blockPredOffset_[m]; e < blockPredOffset_[m + 1]; ++e) {
          ++out_.steps_;
          const int o = outValue(blockPred_[e]);
          if (o < 0) continue;
          if (o < sites) {
            meetSite(o);
            continue;
          }
          const auto w = static_cast<std::size_t>(o - mergeBase);
          if (nodeStamp_[w] == epoch_) continue;
          nodeStamp_[w] = epoch_;
          const auto d = static_cast<std::size_t>(sccOf_[w]);
          if (sccKeep_[d] < 2) {
            stack.push_back(static_cast<int>(w));
            continue;
          }
          if (sccStamp_[d] == epoch_) continue;
          sccStamp_[d] = epoch_;
          // By index: memo_ grows while its older ranges are read.
          for (std::uint32_t j = 0; j < sccCount_[d]; ++j) meetSite(memo_[sccOffset_[d] + j]);
          if (widest == comps || sccCount_[d] > sccCount_[widest]) widest = d;
        }
      }
      const std::size_t count = memo_.size() - first;
      if (widest != comps && count == sccCount_[widest]) {
        memo_.resize(first);
        sccOffset_[c] = sccOffset_[widest];
        sccCount_[c] = sccCount_[widest];
        continue;
      }
      MORDWYN_CHECK(memo_.size() <= UINT32_MAX, "reaching definition sets too large");
      // Only the lowest sites are kept: the lowest of a union are among the
      // lowest of its parts, so the truncated feeder sets give the same.
      std::sort(memo_.begin() + static_cast<std::ptrdiff_t>(first), memo_.end());
      const std::size_t kept = std::min(count, keep_);
      memo_.resize(first + kept);
      sccOffset_[c] = static_cast<std::uint32_t>(first);
      sccCount_[c] = static_cast<std::uint32_t>(kept);
    }
  }

  // The uses of every site, the highest `keep` of them: the reads that see
  // the site itself, and those that see a merge it flows into. A merge's
  // reads are gathered consumers first (components are numbered feeders
  // first), each component handing its highest reads to the components and
  // sites that feed it; so a long chain costs keep per link, where listing
  // every pair would cost the chain's square.
  template <class SitePc>
  void collectUses(const std::vector<int>& readers, const std::vector<int>& seen, int sites, int mergeBase,
                   int param, int r, SitePc sitePc) {
    const std::size_t comps = seen.empty() || sccStart_.empty() ? 0 : sccStart_.size() - 1;
    const auto nsites = static_cast<std::size_t>(sites);
    if (siteUses_.size() < nsites) siteUses_.resize(nsites);
    for (std::size_t s = 0; s < nsites; ++s) siteUses_[s].clear();
    if (compUses_.size() < comps) compUses_.resize(comps);
    for (std::size_t c = 0; c < comps; ++c) compUses_[c].clear();

    // Keeps the highest `keep` distinct positions, ascending.
    auto add = [&](std::vector<int>& top, int pc) {
      ++out_.steps_;
      if (top.size() >= keep_ && pc <= top.front()) return;
      const auto it = std::lower_bound(top.begin(), top.end(), pc);
      if (it != top.end() && *it == pc) return;
      top.insert(it, pc);
      if (top.size() > keep_) top.erase(top.begin());
    };
    for (std::size_t t = 0; t < readers.size(); ++t) {
      const int v = seen[t];
      if (v < 0) continue;
      const int pc = order_[static_cast<std::size_t>(readers[t])];
      if (v < sites)
        add(siteUses_[static_cast<std::size_t>(v)], pc);
      else
        add(compUses_[static_cast<std::size_t>(sccOf_[static_cast<std::size_t>(v - mergeBase)])], pc);
    }
    for (std::size_t c = comps; c-- > 0;) {
      const std::vector<int>& from = compUses_[c];
      if (from.empty()) continue;
      for (std::uint32_t k = sccStart_[c]; k < sccStart_[c + 1]; ++k) {
        const auto m = static_cast<std::size_t>(sccMembers_[k]);
        if (param != 0 && static_cast<int>(m) == entryBlock_)
          for (int pc : from) add(siteUses_[0], pc);
        for (std::uint32_t e = blockPredOffset_[m]; e < blockPredOffset_[m + 1]; ++e) {
          ++out_.steps_;
          const int o = outValue(blockPred_[e]);
          if (o < 0) continue;
          std::vector<int>& to = o < sites ? siteUses_[static_cast<std::size_t>(o)]
                                           : compUses_[static_cast<std::size_t>(sccOf_[static_cast<std::size_t>(o - mergeBase)])];
          if (&to == &from) continue;
          for (int pc : from) add(to, pc);
        }
      }
    }
    for (std::size_t s = 0; s < nsites; ++s)
      if (!siteUses_[s].empty()) store(defUseEntries_, defSite{sitePc(static_cast<int>(s)), r}, siteUses_[s]);
  }

  // The sites the merge at block `root` reaches, ascending; resolveMerges
  // has resolved every merge a read meets.
  std::span<const int> sitesOfMerge(int root) const {
    const auto c = static_cast<std::size_t>(sccOf_.at(static_cast<std::size_t>(root)));
    MORDWYN_CHECK(sccKeep_.at(c) >= 2, "merge read but not resolved");
    return std::span<const int>(memo_).subspan(sccOffset_[c], sccCount_[c]);
  }

  using entryList = std::vector<std::pair<std::uint64_t, DefUse::range>>;
  void store(entryList& entries, defSite key, std::span<const int> positions) {
    MORDWYN_CHECK(out_.data_.size() + positions.size() <= UINT32_MAX, "definition-use lists too large");
    const auto offset = static_cast<std::uint32_t>(out_.data_.size());
    out_.data_.insert(out_.data_.end(), positions.begin(), positions.end());
    out_.steps_ += positions.size();
    entries.emplace_back(DefUse::key(key), DefUse::range{offset, static_cast<std::uint32_t>(positions.size())});
  }

  const std::vector<int>& order_;
  const std::size_t n_;
  const std::size_t keep_;
  int params_ = 0;

  std::vector<std::uint32_t> succOffset_;
  std::vector<int> succ_;
  std::vector<int> blockOf_;
  std::vector<int> placeInBlock_;
  std::size_t blocks_ = 0;
  std::vector<std::uint32_t> blockSuccOffset_;
  std::vector<int> blockSucc_;
  int entryBlock_ = -1;

  std::vector<int> writers_[256];
  std::vector<int> readers_[256];

  std::vector<std::uint32_t> blockPredOffset_;
  std::vector<int> blockPred_;
  std::vector<int> rpo_;

  // Per-register working state.
  std::vector<int> value_;    // entry value per block
  std::vector<int> lastDef_;  // site of the block's last write, or -1
  // Merge resolution (resolveMerges), per block that holds a merge:
  std::vector<int> nodeIndex_;  // Tarjan visit number, -1 before the visit
  std::vector<int> nodeLow_;
  std::vector<int> sccOf_;      // component, -1 while open or unvisited
  std::vector<std::uint32_t> nodeStamp_;  // walk that last met the merge
  std::vector<int> nodeTouched_;
  // ... per component, numbered feeders first:
  std::vector<std::uint32_t> sccStart_;  // members in sccMembers_
  std::vector<int> sccMembers_;
  std::vector<std::uint8_t> sccKeep_;  // 2: has a set of its own
  std::vector<int> sccLastParent_;
  std::vector<std::uint32_t> sccOffset_;  // its set, in memo_
  std::vector<std::uint32_t> sccCount_;
  std::vector<std::uint32_t> sccStamp_;
  std::vector<int> memo_;  // the sets, ascending sites each
  std::vector<std::uint32_t> siteStamp_;
  std::vector<int> mergeStack_;
  std::vector<std::pair<int, std::uint32_t>> tarjanFrames_;
  std::vector<int> tarjanStack_;
  std::uint32_t epoch_ = 0;
  // The highest uses found so far, per site and per component.
  std::vector<std::vector<int>> siteUses_;
  std::vector<std::vector<int>> compUses_;

  entryList defUseEntries_, useDefEntries_;
  DefUse out_;
};

DefUse computeDefUse(const std::vector<int>& order, const pcLists& successors, const pcMasks& uses,
                     const pcMasks& writes, int params, int entry, std::size_t keep) {
  if (order.empty()) return DefUse{};
  return defUseBuilder(order, successors, uses, writes, params, entry, keep).run();
}

}  // namespace mordwyn::decompiler

// Reaching definitions, solved one register at a time over basic blocks.
//
// A bit set per block over every definition site costs blocks x sites bits,
// gigabytes for one large branchy function; even per-register sets of sites
// grow quadratic when a register written in many nested branches flows
// through the rest of the function. So each register gets one value per
// block instead, as in SSA form: the block's entry value is either nothing,
// one definition site, or a merge at that block (where different values
// meet). The merges form a graph whose reachable sites are exactly the
// definitions that reach the block; they are enumerated only where a read
// needs them. Working memory stays linear in the function per register, and
// the result is the least fixed point of reaching definitions, the same as
// a solver over all sites at once would find.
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
                const pcMasks& writes, int params, int entry)
      : order_(order), n_(order.size()) {
    params_ = std::clamp(params, 0, 256);
    buildGraph(successors, entry);
    collectRegisters(uses, writes);
  }

  DefUse run() {
    value_.assign(blocks_, -1);
    lastDef_.assign(blocks_, -1);
    memoOffset_.assign(blocks_, -1);
    memoCount_.assign(blocks_, 0);
    mergeStamp_.assign(blocks_, 0);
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
      for (int b : rpo_) {
        const auto ub = static_cast<std::size_t>(b);
        const int merge = mergeBase + b;
        if (value_[ub] == merge) continue;
        int incoming = param != 0 && b == entryBlock_ ? 0 : -1;
        bool differ = false;
        for (std::uint32_t e = blockPredOffset_[ub]; e < blockPredOffset_[ub + 1] && !differ; ++e) {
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
    siteStamp_.assign(static_cast<std::size_t>(sites), 0);
    memoTouched_.clear();
    memo_.clear();
    std::vector<std::pair<int, int>> links;  // (site, reading position)
    std::vector<int> reachingPcs;
    for (int i : readers) {
      const auto ui = static_cast<std::size_t>(i);
      const int b = blockOf_[ui];
      auto it = std::lower_bound(placed.begin(), placed.end(), std::make_tuple(b, placeInBlock_[ui], -1));
      const int v = it != placed.begin() && std::get<0>(*std::prev(it)) == b ? std::get<2>(*std::prev(it))
                                                                            : value_[static_cast<std::size_t>(b)];
      if (v < 0) continue;
      const int single = v;
      std::span<const int> reached =
          v < sites ? std::span<const int>(&single, 1) : sitesOfMerge(v - mergeBase, sites, mergeBase, param);
      const int pc = order_[ui];
      reachingPcs.clear();
      for (int site : reached) {
        reachingPcs.push_back(sitePc(site));
        links.emplace_back(site, pc);
      }
      if (!reachingPcs.empty()) store(useDefEntries_, defSite{pc, r}, reachingPcs);
    }

    // Group the links by site; readers ascend, so each list does too.
    const auto nsites = static_cast<std::size_t>(sites);
    std::vector<std::uint32_t> start(nsites + 1, 0);
    for (const auto& l : links) ++start[static_cast<std::size_t>(l.first) + 1];
    for (std::size_t s = 0; s < nsites; ++s) start[s + 1] += start[s];
    std::vector<int> grouped(links.size());
    {
      std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
      for (const auto& l : links) grouped[fill[static_cast<std::size_t>(l.first)]++] = l.second;
    }
    for (std::size_t s = 0; s < nsites; ++s) {
      if (start[s] == start[s + 1]) continue;
      store(defUseEntries_, defSite{sitePc(static_cast<int>(s)), r},
            std::span<const int>(grouped).subspan(start[s], start[s + 1] - start[s]));
    }

    for (const auto& p : placed) lastDef_[static_cast<std::size_t>(std::get<0>(p))] = -1;
    for (int b : memoTouched_) memoOffset_[static_cast<std::size_t>(b)] = -1;
  }

  // The sites a merge at block `root` reaches, ascending: every site met
  // walking back through merges. Remembered per block for later reads.
  std::span<const int> sitesOfMerge(int root, int sites, int mergeBase, int param) {
    const auto ur = static_cast<std::size_t>(root);
    if (memoOffset_[ur] < 0) {
      if (++epoch_ == 0) {
        std::fill(mergeStamp_.begin(), mergeStamp_.end(), 0);
        std::fill(siteStamp_.begin(), siteStamp_.end(), 0);
        epoch_ = 1;
      }
      const auto first = memo_.size();
      std::vector<int>& stack = mergeStack_;
      stack.assign(1, root);
      mergeStamp_[ur] = epoch_;
      auto meet = [&](int o) {
        if (o < 0) return;
        if (o < sites) {
          if (siteStamp_[static_cast<std::size_t>(o)] != epoch_) {
            siteStamp_[static_cast<std::size_t>(o)] = epoch_;
            memo_.push_back(o);
          }
          return;
        }
        const auto m = static_cast<std::size_t>(o - mergeBase);
        if (mergeStamp_[m] != epoch_) {
          mergeStamp_[m] = epoch_;
          stack.push_back(o - mergeBase);
        }
      };
      while (!stack.empty()) {
        const auto m = static_cast<std::size_t>(stack.back());
        stack.pop_back();
        if (param != 0 && static_cast<int>(m) == entryBlock_) meet(0);
        for (std::uint32_t e = blockPredOffset_[m]; e < blockPredOffset_[m + 1]; ++e) meet(outValue(blockPred_[e]));
      }
      std::sort(memo_.begin() + static_cast<std::ptrdiff_t>(first), memo_.end());
      memoOffset_[ur] = static_cast<std::int64_t>(first);
      memoCount_[ur] = static_cast<std::uint32_t>(memo_.size() - first);
      memoTouched_.push_back(root);
    }
    return std::span<const int>(memo_).subspan(static_cast<std::size_t>(memoOffset_[ur]), memoCount_[ur]);
  }

  using entryList = std::vector<std::pair<std::uint64_t, DefUse::range>>;
  void store(entryList& entries, defSite key, std::span<const int> positions) {
    MORDWYN_CHECK(out_.data_.size() + positions.size() <= UINT32_MAX, "definition-use lists too large");
    const auto offset = static_cast<std::uint32_t>(out_.data_.size());
    out_.data_.insert(out_.data_.end(), positions.begin(), positions.end());
    entries.emplace_back(DefUse::key(key), DefUse::range{offset, static_cast<std::uint32_t>(positions.size())});
  }

  const std::vector<int>& order_;
  const std::size_t n_;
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
  std::vector<std::int64_t> memoOffset_;  // sites of the merge at a block, in memo_
  std::vector<std::uint32_t> memoCount_;
  std::vector<int> memo_;
  std::vector<int> memoTouched_;
  std::vector<std::uint32_t> mergeStamp_;
  std::vector<std::uint32_t> siteStamp_;
  std::vector<int> mergeStack_;
  std::uint32_t epoch_ = 0;

  entryList defUseEntries_, useDefEntries_;
  DefUse out_;
};

DefUse computeDefUse(const std::vector<int>& order, const pcLists& successors, const pcMasks& uses,
                     const pcMasks& writes, int params, int entry) {
  if (order.empty()) return DefUse{};
  return defUseBuilder(order, successors, uses, writes, params, entry).run();
}

}  // namespace mordwyn::decompiler

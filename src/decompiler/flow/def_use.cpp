// Reaching definitions, solved one register at a time over basic blocks.
//
// A bit set per block over every definition site costs blocks x sites bits,
// which is gigabytes for one large branchy function. Per register the
// problem is small: a block that writes the register sends out exactly its
// last definition, any other block passes its in-set through. So each
// register is solved on its own with in-sets that are interned sets of that
// register's sites (one integer per block; equal sets are shared), and the
// working memory stays proportional to the function plus the sets that
// actually occur. The least fixed point does not depend on the order of
// the work, so the result is the same as a solver over all sites at once.
#include "decompiler/flow/def_use.h"

#include <cstdint>
#include <iterator>
#include <numeric>
#include <tuple>
#include <unordered_map>

#include "common/error.h"

namespace mordwyn::decompiler {

namespace {

struct vectorHash {
  std::size_t operator()(const std::vector<int>& v) const {
    std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ v.size();
    for (int x : v) {
      h ^= static_cast<std::uint32_t>(x);
      h *= 0x100000001b3ULL;
      h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
  }
};

// Sorted sets of site numbers, interned: set 0 is the empty set, and equal
// sets have equal numbers.
class sitePool {
 public:
  void reset(std::size_t sites) {
    ids_.clear();
    byId_.clear();
    unions_.clear();
    singletons_.assign(sites, -1);
    intern({});
  }

  int singleton(int site) {
    int& id = singletons_.at(static_cast<std::size_t>(site));
    if (id < 0) id = intern({site});
    return id;
  }

  int unite(int a, int b) {
    if (a == b || b == 0) return a;
    if (a == 0) return b;
    if (a > b) std::swap(a, b);
    const std::uint64_t key = (static_cast<std::uint64_t>(a) << 32) | static_cast<std::uint32_t>(b);
    auto it = unions_.find(key);
    if (it != unions_.end()) return it->second;
    const std::vector<int>& x = members(a);
    const std::vector<int>& y = members(b);
    std::vector<int> merged;
    merged.reserve(x.size() + y.size());
    std::set_union(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(merged));
    const int id = intern(std::move(merged));
    unions_.emplace(key, id);
    return id;
  }

  const std::vector<int>& members(int id) const { return *byId_.at(static_cast<std::size_t>(id)); }

 private:
  int intern(std::vector<int> set) {
    auto [it, inserted] = ids_.try_emplace(std::move(set), static_cast<int>(byId_.size()));
    if (inserted) byId_.push_back(&it->first);
    return it->second;
  }

  std::unordered_map<std::vector<int>, int, vectorHash> ids_;  // nodes stay put: byId_ points at keys
  std::vector<const std::vector<int>*> byId_;
  std::unordered_map<std::uint64_t, int> unions_;
  std::vector<int> singletons_;
};

}  // namespace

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
    inSet_.assign(blocks_, 0);
    lastDef_.assign(blocks_, -1);
    queued_.assign(blocks_, 0);
    ring_.assign(blocks_ + 1, 0);
    for (int r = 0; r < 256; ++r) solveRegister(r);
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

  void enqueue(int b) {
    if (queued_[static_cast<std::size_t>(b)] != 0) return;
    queued_[static_cast<std::size_t>(b)] = 1;
    ring_[tail_] = b;
    tail_ = (tail_ + 1) % ring_.size();
  }

  void solveRegister(int r) {
    const std::vector<int>& writers = writers_[static_cast<std::size_t>(r)];
    const std::vector<int>& readers = readers_[static_cast<std::size_t>(r)];
    const int param = r < params_ ? 1 : 0;
    if (readers.empty() || (writers.empty() && param == 0)) return;

    // Site numbers ascend with the position: the parameter (-1) first.
    const std::size_t sites = writers.size() + static_cast<std::size_t>(param);
    auto sitePc = [&](int s) {
      return s < param ? -1 : order_[static_cast<std::size_t>(writers[static_cast<std::size_t>(s - param)])];
    };
    pool_.reset(sites);

    // (block, place in block, site) of every write, in block order.
    std::vector<std::tuple<int, int, int>> placed;
    placed.reserve(writers.size());
    for (std::size_t t = 0; t < writers.size(); ++t) {
      const auto i = static_cast<std::size_t>(writers[t]);
      placed.emplace_back(blockOf_[i], placeInBlock_[i], static_cast<int>(t) + param);
    }
    std::sort(placed.begin(), placed.end());

    touched_.clear();
    auto touch = [&](int b) { touched_.push_back(b); };
    for (const auto& [b, place, site] : placed) {
      if (lastDef_[static_cast<std::size_t>(b)] < 0) touch(b);
      lastDef_[static_cast<std::size_t>(b)] = site;  // the last one in block order stays
    }

    head_ = tail_ = 0;
    if (param != 0 && entryBlock_ >= 0) {
      inSet_[static_cast<std::size_t>(entryBlock_)] = pool_.singleton(0);
      touch(entryBlock_);
      enqueue(entryBlock_);
    }
    for (const auto& p : placed) enqueue(std::get<0>(p));

    while (head_ != tail_) {
      const int b = ring_[head_];
      head_ = (head_ + 1) % ring_.size();
      queued_[static_cast<std::size_t>(b)] = 0;
      const int def = lastDef_[static_cast<std::size_t>(b)];
      const int sent = def >= 0 ? pool_.singleton(def) : inSet_[static_cast<std::size_t>(b)];
      if (sent == 0) continue;
      for (std::uint32_t e = blockSuccOffset_[static_cast<std::size_t>(b)]; e < blockSuccOffset_[static_cast<std::size_t>(b) + 1]; ++e) {
        const int s = blockSucc_[e];
        int& in = inSet_[static_cast<std::size_t>(s)];
        const int grown = pool_.unite(in, sent);
        if (grown == in) continue;
        if (in == 0 && lastDef_[static_cast<std::size_t>(s)] < 0) touch(s);
        in = grown;
        // A block that writes the register sends its own definition whatever
        // reaches it, and it was queued once at the start.
        if (lastDef_[static_cast<std::size_t>(s)] < 0) enqueue(s);
      }
    }

    // Harvest: each read sees the last write before it in its block, else the
    // block's in-set.
    std::vector<std::pair<int, int>> links;  // (site, reading position)
    std::vector<int> reachingPcs;
    for (int i : readers) {
      const auto ui = static_cast<std::size_t>(i);
      const int b = blockOf_[ui];
      const int place = placeInBlock_[ui];
      auto it = std::lower_bound(placed.begin(), placed.end(), std::make_tuple(b, place, -1));
      const int pc = order_[ui];
      reachingPcs.clear();
      auto link = [&](int site) {
        reachingPcs.push_back(sitePc(site));
        links.emplace_back(site, pc);
      };
      if (it != placed.begin() && std::get<0>(*std::prev(it)) == b) {
        link(std::get<2>(*std::prev(it)));
      } else {
        for (int site : pool_.members(inSet_[static_cast<std::size_t>(b)])) link(site);
      }
      if (!reachingPcs.empty()) store(out_.useDefs_, defSite{pc, r}, reachingPcs);
    }

    // Group the links by site; readers ascend, so each list does too.
    std::vector<std::uint32_t> start(sites + 1, 0);
    for (const auto& l : links) ++start[static_cast<std::size_t>(l.first) + 1];
    for (std::size_t s = 0; s < sites; ++s) start[s + 1] += start[s];
    std::vector<int> grouped(links.size());
    {
      std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
      for (const auto& l : links) grouped[fill[static_cast<std::size_t>(l.first)]++] = l.second;
    }
    for (std::size_t s = 0; s < sites; ++s) {
      if (start[s] == start[s + 1]) continue;
      store(out_.defUses_, defSite{sitePc(static_cast<int>(s)), r},
            std::span<const int>(grouped).subspan(start[s], start[s + 1] - start[s]));
    }

    for (int b : touched_) {
      inSet_[static_cast<std::size_t>(b)] = 0;
      lastDef_[static_cast<std::size_t>(b)] = -1;
    }
  }

  void store(DefUse::entryMap& map, defSite key, std::span<const int> positions) {
    MORDWYN_CHECK(out_.data_.size() + positions.size() <= UINT32_MAX, "definition-use lists too large");
    const auto offset = static_cast<std::uint32_t>(out_.data_.size());
    out_.data_.insert(out_.data_.end(), positions.begin(), positions.end());
    map.emplace(DefUse::key(key), DefUse::range{offset, static_cast<std::uint32_t>(positions.size())});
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

  // Per-register working state, reset through `touched_` after each register.
  std::vector<int> inSet_;
  std::vector<int> lastDef_;
  std::vector<std::uint8_t> queued_;
  std::vector<int> ring_;
  std::size_t head_ = 0, tail_ = 0;
  std::vector<int> touched_;
  sitePool pool_;

  DefUse out_;
};

DefUse computeDefUse(const std::vector<int>& order, const pcLists& successors, const pcMasks& uses,
                     const pcMasks& writes, int params, int entry) {
  if (order.empty()) return DefUse{};
  return defUseBuilder(order, successors, uses, writes, params, entry).run();
}

}  // namespace mordwyn::decompiler

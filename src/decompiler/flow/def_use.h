// Definitions and uses: which definitions of a register may reach each read
// (reaching definitions), and which reads each definition may reach.
// Parameters count as defined on entry, at position -1.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "decompiler/flow/flat_graph.h"
#include "decompiler/flow/pc_map.h"

namespace mordwyn::decompiler::flow {

// One definition (the defining position and the register), or one use (the
// reading position and the register read). pc -1: a parameter's entry value.
struct DefSite {
  int pc = 0;
  int reg = 0;
  bool operator==(const DefSite&) const = default;
};

// Built once by computeDefUse and read-only afterwards. A lookup without an
// entry gives an empty list: only definitions with at least one reachable
// use, and only uses reached by at least one definition, have entries.
//
// Each list holds at most the `keep` given to computeDefUse. The full
// relation can be quadratic (n loops in a row that each may update one
// local: the read in loop k is reached by k definitions), while its readers
// only ask whether a list has one or two entries, or which uses follow a
// position.
class DefUse {
 public:
  // Positions that may read the definition, ascending: the `keep` highest.
  std::span<const int> defUses(DefSite def) const { return lookup(defUses_, def); }
  // Positions of the definitions that may reach the use, ascending (-1 first
  // when a parameter's entry value reaches it): the `keep` lowest.
  std::span<const int> useDefs(DefSite use) const { return lookup(useDefs_, use); }

  bool hasDefUses(DefSite def) const { return defUses_.find(def) != nullptr; }
  bool hasUseDefs(DefSite use) const { return useDefs_.find(use) != nullptr; }

  // The one position that reads the definition, when there is exactly one.
  std::optional<int> singleUse(DefSite def) const {
    const auto uses = defUses(def);
    if (uses.size() != 1) return std::nullopt;
    return uses[0];
  }

  std::size_t defUsesCount() const { return defUses_.size(); }
  std::size_t useDefsCount() const { return useDefs_.size(); }
  // The work the solver did: blocks and predecessor edges visited, and
  // definition sites gathered into sets. Grows with the input's size, not
  // with its square; tests compare it against the input instead of timing.
  std::uint64_t solverSteps() const { return steps_; }

  // Calls f(site, positions) for every entry, ordered by (pc, reg).
  template <class F>
  void forEachDefUses(F&& f) const { forEachIn(defUses_, f); }
  template <class F>
  void forEachUseDefs(F&& f) const { forEachIn(useDefs_, f); }

 private:
  friend class DefUseBuilder;

  struct Range {
    std::uint32_t offset;
    std::uint32_t count;
  };

  // A hash table filled once, with open addressing: one probe sequence per
  // lookup and no allocation per entry.
  class EntryMap {
   public:
    void build(const std::vector<std::pair<std::uint64_t, Range>>& entries) {
      std::size_t cap = 16;
      while (cap < 2 * entries.size()) cap *= 2;
      keys_.assign(cap, kEmpty);
      ranges_.assign(cap, Range{0, 0});
      shift_ = 64 - std::countr_zero(cap);
      for (const auto& [k, r] : entries) {
        std::size_t i = slot(k);
        while (keys_[i] != kEmpty) i = (i + 1) & (cap - 1);
        keys_[i] = k;
        ranges_[i] = r;
      }
      size_ = entries.size();
    }
    const Range* find(DefSite s) const {
      if (keys_.empty() || s.reg < 0 || s.reg > 255 || s.pc < -1) return nullptr;
      const std::uint64_t k = key(s);
      for (std::size_t i = slot(k);; i = (i + 1) & (keys_.size() - 1)) {
        if (keys_[i] == k) return &ranges_[i];
        if (keys_[i] == kEmpty) return nullptr;
      }
    }
    std::size_t size() const { return size_; }
    template <class F>
    void forEachSorted(F&& f) const {
      std::vector<std::pair<std::uint64_t, Range>> all;
      all.reserve(size_);
      for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] != kEmpty) all.emplace_back(keys_[i], ranges_[i]);
      std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [k, r] : all) f(unkey(k), r);
    }

   private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
    std::size_t slot(std::uint64_t k) const {
      return static_cast<std::size_t>((k * 0x9E3779B97F4A7C15ULL) >> shift_);
    }
    std::vector<std::uint64_t> keys_;
    std::vector<Range> ranges_;
    int shift_ = 60;
    std::size_t size_ = 0;
  };

  // Ordered like (pc, reg) for every pc >= -1.
  static std::uint64_t key(DefSite s) {
    return (static_cast<std::uint64_t>(static_cast<std::int64_t>(s.pc) + 1) << 9) |
           static_cast<std::uint64_t>(s.reg & 511);
  }
  static DefSite unkey(std::uint64_t k) {
    return DefSite{static_cast<int>(static_cast<std::int64_t>(k >> 9) - 1), static_cast<int>(k & 511)};
  }

  std::span<const int> lookup(const EntryMap& m, DefSite s) const {
    const Range* r = m.find(s);
    if (r == nullptr) return {};
    return std::span<const int>(data_).subspan(r->offset, r->count);
  }

  template <class F>
  void forEachIn(const EntryMap& m, F& f) const {
    m.forEachSorted([&](DefSite s, Range r) { f(s, std::span<const int>(data_).subspan(r.offset, r.count)); });
  }

  std::vector<int> data_;  // every list, back to back
  std::uint64_t steps_ = 0;
  EntryMap defUses_;
  EntryMap useDefs_;
};

// `order`: the instruction positions, ascending (the exit is not part of it);
// successors that are not in the order are ignored. `uses` and `writes` per
// position; `params` registers 0 .. params-1 are defined on entry at
// `entry` (the facts pass the first position). `ends`, when given, names
// per position registers whose earlier contents do not survive it without
// a value it certainly gave them (an open result list overwrites every
// register from its base up): no definition reaches past such a position,
// and the position is no definition either. `keep` (at least 1) bounds
// every list; the work and memory grow with keep times the function. Never
// fails.
DefUse computeDefUse(const std::vector<int>& order, const PcLists& successors, const PcMasks& uses,
                     const PcMasks& writes, int params, int entry, std::size_t keep, const PcMasks* ends = nullptr);
// The same with the successors taken from a graph flattened over the order
// followed by further nodes (see buildDefUseBlocks).
DefUse computeDefUseOnGraph(const std::vector<int>& order, const FlatGraph& graph, const PcMasks& uses, const PcMasks& writes,
                     int params, int entry, std::size_t keep, const PcMasks* ends = nullptr);

// What the decompiler keeps: its questions are "exactly one", and "which
// uses, if at most two, follow a position", which the three highest uses
// and the two lowest definitions answer as the whole lists would. Exact
// mode also passes over uses that only read an open result list, and a full
// list it passed over in gives no answer; eight leave room for those.
inline constexpr std::size_t kDefUseKeep = 8;

}  // namespace mordwyn::decompiler::flow

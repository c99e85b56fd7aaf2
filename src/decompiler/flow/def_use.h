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

#include "common/error.h"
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

  // The entries grouped by position (pc + 1, so the entry values at -1
  // come first), each position's ascending by register: a start per
  // position and twelve bytes per entry, read by stepping through the few
  // registers one position holds.
  class EntryMap {
   public:
    // lastPc: no entry's position is past it.
    void build(std::span<const std::pair<std::uint64_t, Range>> entries, int lastPc) {
      size_ = entries.size();
      start_.clear();
      entries_.clear();
      if (entries.empty()) return;
      const auto last = static_cast<std::size_t>(std::max(lastPc, -1) + 1);
      // Counted, summed to each position's end, then filled from the back:
      // each position's start is left behind, its entries in their order.
      start_.assign(last + 2, 0);
      for (const auto& e : entries) {
        MORDWYN_CHECK((e.first >> 9) <= last, "definition-use entry past the last position");
        ++start_[static_cast<std::size_t>(e.first >> 9)];
      }
      for (std::size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
      entries_.resize(entries.size());
      for (std::size_t i = entries.size(); i-- > 0;) {
        const auto& [k, r] = entries[i];
        entries_[--start_[static_cast<std::size_t>(k >> 9)]] = Entry{static_cast<std::uint32_t>(k & 511), r};
      }
      // Entries that come register by register (as the solver makes them),
      // or position by position, land in each position already ascending.
      auto byReg = [](const auto& x, const auto& y) { return (x.first & 511) < (y.first & 511); };
      auto byKey = [](const auto& x, const auto& y) { return x.first < y.first; };
      if (!std::is_sorted(entries.begin(), entries.end(), byReg) && !std::is_sorted(entries.begin(), entries.end(), byKey))
        for (std::size_t i = 0; i + 1 < start_.size(); ++i)
          if (start_[i + 1] - start_[i] > 1)
            std::sort(entries_.begin() + start_[i], entries_.begin() + start_[i + 1],
                      [](const Entry& x, const Entry& y) { return x.reg < y.reg; });
    }
    const Range* find(DefSite s) const {
      if (s.reg < 0 || s.reg > 255 || s.pc < -1) return nullptr;
      const auto at = static_cast<std::size_t>(static_cast<std::int64_t>(s.pc) + 1);
      if (at + 1 >= start_.size()) return nullptr;
      for (std::uint32_t i = start_[at]; i < start_[at + 1]; ++i)
        if (entries_[i].reg == static_cast<std::uint32_t>(s.reg)) return &entries_[i].range;
      return nullptr;
    }
    std::size_t size() const { return size_; }
    template <class F>
    void forEachSorted(F&& f) const {
      for (std::size_t at = 0; at + 1 < start_.size(); ++at)
        for (std::uint32_t i = start_[at]; i < start_[at + 1]; ++i)
          f(unkey((static_cast<std::uint64_t>(at) << 9) | entries_[i].reg), entries_[i].range);
    }

   private:
    struct Entry {
      std::uint32_t reg;
      Range range;
    };
    std::vector<std::uint32_t> start_;
    std::vector<Entry> entries_;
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

// Definitions and uses: which definitions of a register may reach each read
// (reaching definitions), and which reads each definition may reach.
// Parameters count as defined on entry, at position -1.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "decompiler/flow/pc_map.h"

namespace mordwyn::decompiler {

// One definition (the defining position and the register), or one use (the
// reading position and the register read). pc -1: a parameter's entry value.
struct defSite {
  int pc = 0;
  int reg = 0;
  bool operator==(const defSite&) const = default;
};

// Built once by computeDefUse and read-only afterwards. A lookup without an
// entry gives an empty list: only definitions with at least one reachable
// use, and only uses reached by at least one definition, have entries.
class DefUse {
 public:
  // Positions that may read the definition, ascending.
  std::span<const int> DefUses(defSite def) const { return lookup(defUses_, def); }
  // Positions of the definitions that may reach the use, ascending (-1 first
  // when a parameter's entry value reaches it).
  std::span<const int> UseDefs(defSite use) const { return lookup(useDefs_, use); }

  bool hasDefUses(defSite def) const { return defUses_.count(key(def)) != 0; }
  bool hasUseDefs(defSite use) const { return useDefs_.count(key(use)) != 0; }

  // The one position that reads the definition, when there is exactly one.
  struct Single {
    int pc;
    bool ok;
  };
  Single SingleUse(defSite def) const {
    const auto uses = DefUses(def);
    return uses.size() == 1 ? Single{uses[0], true} : Single{0, false};
  }

  std::size_t defUsesCount() const { return defUses_.size(); }
  std::size_t useDefsCount() const { return useDefs_.size(); }

  // Calls f(site, positions) for every entry, ordered by (pc, reg).
  template <class F>
  void forEachDefUses(F&& f) const { forEachIn(defUses_, f); }
  template <class F>
  void forEachUseDefs(F&& f) const { forEachIn(useDefs_, f); }

 private:
  friend class defUseBuilder;

  struct range {
    std::uint32_t offset;
    std::uint32_t count;
  };
  using entryMap = std::unordered_map<std::uint64_t, range>;

  // Ordered like (pc, reg) for every pc >= -1.
  static std::uint64_t key(defSite s) {
    return (static_cast<std::uint64_t>(static_cast<std::int64_t>(s.pc) + 1) << 9) |
           static_cast<std::uint64_t>(s.reg & 511);
  }
  static defSite unkey(std::uint64_t k) {
    return defSite{static_cast<int>(static_cast<std::int64_t>(k >> 9) - 1), static_cast<int>(k & 511)};
  }

  std::span<const int> lookup(const entryMap& m, defSite s) const {
    if (s.reg < 0 || s.reg > 255) return {};
    auto it = m.find(key(s));
    if (it == m.end()) return {};
    return std::span<const int>(data_).subspan(it->second.offset, it->second.count);
  }

  template <class F>
  void forEachIn(const entryMap& m, F& f) const {
    std::vector<std::uint64_t> keys;
    keys.reserve(m.size());
    for (const auto& kv : m) keys.push_back(kv.first);
    std::sort(keys.begin(), keys.end());
    for (std::uint64_t k : keys) {
      const range r = m.at(k);
      f(unkey(k), std::span<const int>(data_).subspan(r.offset, r.count));
    }
  }

  std::vector<int> data_;  // every list, back to back
  entryMap defUses_;
  entryMap useDefs_;
};

// `order`: the instruction positions, ascending (the exit is not part of it);
// successors that are not in the order are ignored. `uses` and `writes` per
// position; `params` registers 0 .. params-1 are defined on entry at
// `entry` (the facts pass the first position). Never fails.
DefUse computeDefUse(const std::vector<int>& order, const pcLists& successors, const pcMasks& uses,
                     const pcMasks& writes, int params, int entry);

}  // namespace mordwyn::decompiler

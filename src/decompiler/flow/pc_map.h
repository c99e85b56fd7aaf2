// PcMap<T>: a map from instruction position to T in which a missing entry
// reads as an empty T, the way the flow facts are read everywhere.
//
// Positions are small integers almost always, so positions 0 .. denseSize-1
// live in an array with a presence flag each; any other position (negative,
// or far beyond the code) goes to a hash map. Which entries exist is
// observable (contains, size, forEach), so "an entry holding an empty value"
// and "no entry" stay distinct.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "decompiler/flow/pc_list.h"
#include "decompiler/flow/pc_masks.h"
#include "decompiler/flow/reg_mask.h"
#include "decompiler/flow/sorted_positions.h"

namespace mordwyn::decompiler::flow {

template <class T>
class PcMap {
 public:
  PcMap() = default;
  explicit PcMap(std::size_t denseSize) : dense_(denseSize), present_(denseSize, 0) {}

  bool contains(int pc) const {
    if (isDense(pc)) return present_[static_cast<std::size_t>(pc)] != 0;
    return findSparse(pc) != nullptr;
  }

  // The entry's value, or an empty T when there is no entry.
  const T& get(int pc) const {
    const T* v = find(pc);
    return v != nullptr ? *v : emptyValue();
  }

  const T* find(int pc) const {
    if (isDense(pc)) {
      const auto i = static_cast<std::size_t>(pc);
      return present_[i] != 0 ? &dense_[i] : nullptr;
    }
    return findSparse(pc);
  }

  // The entry for pc, created holding an empty T when missing.
  T& slot(int pc) {
    if (isDense(pc)) {
      const auto i = static_cast<std::size_t>(pc);
      if (present_[i] == 0) {
        present_[i] = 1;
        ++count_;
      }
      return dense_[i];
    }
    return slotSparse(pc);
  }

  void set(int pc, T value) { slot(pc) = std::move(value); }

  void erase(int pc) {
    if (isDense(pc)) {
      const auto i = static_cast<std::size_t>(pc);
      if (present_[i] != 0) {
        present_[i] = 0;
        dense_[i] = T{};
        --count_;
      }
      return;
    }
    count_ -= sparse_.erase(pc);
  }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Calls f(pc, value) for every entry in ascending position order.
  template <class F>
  void forEach(F&& f) const {
    const std::vector<int> outside = sortedPositions(sparse_);
    auto o = outside.begin();
    for (; o != outside.end() && *o < 0; ++o) f(*o, sparse_.at(*o));
    for (std::size_t i = 0; i < dense_.size(); ++i)
      if (present_[i] != 0) f(static_cast<int>(i), dense_[i]);
    for (; o != outside.end(); ++o) f(*o, sparse_.at(*o));
  }

  std::vector<int> keys() const {
    std::vector<int> out;
    out.reserve(count_);
    forEach([&](int pc, const T&) { out.push_back(pc); });
    return out;
  }

  // Same entries holding equal values, however each side stores them.
  friend bool operator==(const PcMap& a, const PcMap& b) {
    if (a.size() != b.size()) return false;
    bool same = true;
    a.forEach([&](int pc, const T& v) {
      if (!same) return;
      const T* w = b.find(pc);
      same = w != nullptr && *w == v;
    });
    return same;
  }

 private:
  bool isDense(int pc) const { return pc >= 0 && static_cast<std::size_t>(pc) < dense_.size(); }

  static const T& emptyValue() { return kEmpty; }
  static inline const T kEmpty{};

  // The hashed side, out of line: every lookup of the flow facts goes
  // through here, and keeping the dense path small lets it inline.
  [[gnu::noinline]] const T* findSparse(int pc) const {
    auto it = sparse_.find(pc);
    return it == sparse_.end() ? nullptr : &it->second;
  }
  [[gnu::noinline]] T& slotSparse(int pc) {
    auto [it, inserted] = sparse_.try_emplace(pc);
    if (inserted) ++count_;
    return it->second;
  }

  std::vector<T> dense_;
  std::vector<std::uint8_t> present_;
  std::unordered_map<int, T> sparse_;
  std::size_t count_ = 0;
};

// The dense size that suits a list of positions: one past the largest when
// the positions are non-negative and not spread far beyond their count,
// else 0 (everything hashed). The array stays within a small multiple of
// the list however long the code is, so a function of millions of
// positions keeps the array form.
inline std::size_t denseSizeFor(const std::vector<int>& positions) {
  if (positions.empty()) return 0;
  int lo = positions.front(), hi = positions.front();
  for (int p : positions) {
    lo = std::min(lo, p);
    hi = std::max(hi, p);
  }
  const long long limit = 8LL * static_cast<long long>(positions.size()) + 256;
  if (lo < 0 || hi >= limit) return 0;
  return static_cast<std::size_t>(hi) + 1;
}

// Position -> dense number (0 .. n-1); -1 for a position without a number.
class PcIndex {
 public:
  PcIndex() = default;
  explicit PcIndex(std::size_t denseSize) : dense_(denseSize, -1) {}

  // Numbers the positions by their place in the list (a repeated position
  // keeps its last place).
  static PcIndex ofList(const std::vector<int>& positions) {
    PcIndex idx(denseSizeFor(positions));
    for (std::size_t i = 0; i < positions.size(); ++i) idx.set(positions[i], static_cast<int>(i));
    return idx;
  }

  int find(int pc) const {
    if (pc >= 0 && static_cast<std::size_t>(pc) < dense_.size()) return dense_[static_cast<std::size_t>(pc)];
    return findSparse(pc);
  }

  void set(int pc, int number) {
    if (pc >= 0 && static_cast<std::size_t>(pc) < dense_.size())
      dense_[static_cast<std::size_t>(pc)] = number;
    else
      sparse_[pc] = number;
  }

  std::size_t denseSize() const { return dense_.size(); }

 private:
  [[gnu::noinline]] int findSparse(int pc) const {
    auto it = sparse_.find(pc);
    return it == sparse_.end() ? -1 : it->second;
  }

  std::vector<int> dense_;
  std::unordered_map<int, int> sparse_;
};

// The two shapes every flow graph input takes: successor or predecessor
// lists per position, and one register set per position (PcMasks).
using PcLists = PcMap<PcList>;

}  // namespace mordwyn::decompiler::flow

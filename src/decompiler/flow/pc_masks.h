// PcMasks: a map from instruction position to register set, read like a
// PcMap<RegMask> (a missing entry reads as the empty set; which entries
// exist is observable), stored as compactly as the sets allow.
//
// A function's flow facts hold about ten of these, one set per code
// position each; at 32 bytes a set they were most of the memory a large
// function costs. Almost every frame has fewer than 64 registers, so each
// position here keeps only as many 64-bit words as the widest set stored
// so far needs (one at first), and the presence of an entry is one bit.
// Storing a wider set re-lays the table out, at most three times over its
// life. Positions outside 0 .. denseSize-1 go to a hash
// map, as in PcMap.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "decompiler/flow/reg_mask.h"
#include "decompiler/flow/sorted_positions.h"

namespace mordwyn::decompiler::flow {

class PcMasks {
 public:
  PcMasks() = default;
  explicit PcMasks(std::size_t denseSize)
      : dense_(denseSize), width_(1), words_(denseSize + presentWords(denseSize), 0) {}

  bool contains(int pc) const {
    if (isDense(pc)) return isPresent(static_cast<std::size_t>(pc));
    return sparse_.find(pc) != sparse_.end();
  }

  // The entry's set, or the empty set when there is no entry (whose words
  // are all zero).
  [[gnu::always_inline]] RegMask get(int pc) const {
    if (isDense(pc)) return load(static_cast<std::size_t>(pc));
    return getSparse(pc);
  }

  // Inline for the usual one-word set at a dense position; the rest out of
  // line.
  [[gnu::always_inline]] void set(int pc, const RegMask& value) {
    if (width_ == 1 && isDense(pc) && (value.w[1] | value.w[2] | value.w[3]) == 0) [[likely]] {
      const auto i = static_cast<std::size_t>(pc);
      std::uint64_t* const words = words_.data();
      std::uint64_t& present = words[dense_ + (i >> 6)];
      const std::uint64_t bit = std::uint64_t{1} << (i & 63);
      count_ += (present & bit) == 0 ? 1 : 0;
      present |= bit;
      words[i] = value.w[0];
      return;
    }
    setOutOfLine(pc, value);
  }

  // Writes through to one entry, which slot() creates (empty) when missing.
  class Slot {
   public:
    operator RegMask() const { return masks_.get(pc_); }
    Slot& operator=(const RegMask& v) {
      masks_.set(pc_, v);
      return *this;
    }
    Slot& operator|=(const RegMask& v) {
      masks_.set(pc_, masks_.get(pc_) | v);
      return *this;
    }
    void add(long long r) {
      RegMask m = masks_.get(pc_);
      m.add(r);
      masks_.set(pc_, m);
    }
    void remove(long long r) {
      RegMask m = masks_.get(pc_);
      m.remove(r);
      masks_.set(pc_, m);
    }

   private:
    friend class PcMasks;
    Slot(PcMasks& masks, int pc) : masks_(masks), pc_(pc) {}
    PcMasks& masks_;
    int pc_;
  };
  Slot slot(int pc) {
    if (!contains(pc)) set(pc, RegMask{});
    return Slot(*this, pc);
  }

  void erase(int pc) {
    if (isDense(pc)) {
      const auto i = static_cast<std::size_t>(pc);
      if (!isPresent(i)) return;
      presentBits()[i >> 6] &= ~(std::uint64_t{1} << (i & 63));
      store(i, RegMask{});
      --count_;
      return;
    }
    count_ -= sparse_.erase(pc);
  }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Calls f(pc, set) for every entry in ascending position order.
  template <class F>
  void forEach(F&& f) const {
    const std::vector<int> outside = sortedPositions(sparse_);
    auto o = outside.begin();
    for (; o != outside.end() && *o < 0; ++o) f(*o, sparse_.at(*o));
    const std::uint64_t* present = presentBits();
    for (std::size_t w = 0; w < presentWords(dense_); ++w) {
      std::uint64_t bits = present[w];
      while (bits != 0) {
        const std::size_t i = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        bits &= bits - 1;
        f(static_cast<int>(i), load(i));
      }
    }
    for (; o != outside.end(); ++o) f(*o, sparse_.at(*o));
  }

  std::vector<int> keys() const {
    std::vector<int> out;
    out.reserve(count_);
    forEach([&](int pc, const RegMask&) { out.push_back(pc); });
    return out;
  }

  // Same entries holding equal sets, however each side stores them.
  friend bool operator==(const PcMasks& a, const PcMasks& b) {
    if (a.size() != b.size()) return false;
    bool same = true;
    a.forEach([&](int pc, const RegMask& v) {
      if (!same) return;
      same = b.contains(pc) && b.get(pc) == v;
    });
    return same;
  }

 private:
  bool isDense(int pc) const { return pc >= 0 && static_cast<std::size_t>(pc) < dense_; }
  static std::size_t presentWords(std::size_t dense) { return (dense + 63) / 64; }
  // The presence bits follow the sets in words_, so that a table is one
  // allocation and reading a set stays one indexed load.
  const std::uint64_t* presentBits() const { return words_.data() + dense_ * width_; }
  std::uint64_t* presentBits() { return words_.data() + dense_ * width_; }
  bool isPresent(std::size_t i) const { return ((presentBits()[i >> 6] >> (i & 63)) & 1u) != 0; }
  void markPresent(std::size_t i) {
    const std::uint64_t bit = std::uint64_t{1} << (i & 63);
    std::uint64_t& word = presentBits()[i >> 6];
    if ((word & bit) != 0) return;
    word |= bit;
    ++count_;
  }

  static std::size_t widthOf(const RegMask& m) {
    return m.w[3] != 0 ? 4 : m.w[2] != 0 ? 3 : m.w[1] != 0 ? 2 : 1;
  }

  // Only called for a dense position, so width_ is at least 1.
  [[gnu::always_inline]] RegMask load(std::size_t i) const {
    RegMask m;
    if (width_ == 1) [[likely]] {
      m.w[0] = words_[i];
      return m;
    }
    return loadWide(i);
  }
  [[gnu::noinline]] RegMask loadWide(std::size_t i) const {
    RegMask m;
    const std::uint64_t* w = words_.data() + i * width_;
    for (std::size_t k = 0; k < width_; ++k) m.w[k] = w[k];
    return m;
  }

  void store(std::size_t i, const RegMask& m) {
    if (width_ == 1 && (m.w[1] | m.w[2] | m.w[3]) == 0) [[likely]] {
      words_[i] = m.w[0];
      return;
    }
    storeWide(i, m);
  }

  [[gnu::noinline]] void storeWide(std::size_t i, const RegMask& m) {
    const std::size_t need = widthOf(m);
    if (need > width_) widen(need);
    std::uint64_t* w = words_.data() + i * width_;
    for (std::size_t k = 0; k < width_; ++k) w[k] = m.w[k];
  }

  // Re-lays every position out with `width` words; the presence bits move
  // behind them.
  void widen(std::size_t width) {
    std::vector<std::uint64_t> wider(dense_ * width + presentWords(dense_), 0);
    for (std::size_t i = 0; i < dense_; ++i) std::copy_n(words_.data() + i * width_, width_, wider.data() + i * width);
    std::copy_n(presentBits(), presentWords(dense_), wider.data() + dense_ * width);
    words_ = std::move(wider);
    width_ = width;
  }

  [[gnu::noinline]] void setOutOfLine(int pc, const RegMask& value) {
    if (isDense(pc)) {
      const auto i = static_cast<std::size_t>(pc);
      markPresent(i);
      store(i, value);
      return;
    }
    setSparse(pc, value);
  }

  [[gnu::noinline]] RegMask getSparse(int pc) const {
    auto it = sparse_.find(pc);
    return it == sparse_.end() ? RegMask{} : it->second;
  }
  [[gnu::noinline]] void setSparse(int pc, const RegMask& value) {
    auto [it, inserted] = sparse_.try_emplace(pc, value);
    if (inserted)
      ++count_;
    else
      it->second = value;
  }

  std::size_t dense_ = 0;
  std::size_t width_ = 0;              // words per position in words_ (1 to 4 once dense)
  // dense_ * width_ words, then one presence bit per dense position.
  std::vector<std::uint64_t> words_;
  std::unordered_map<int, RegMask> sparse_;
  std::size_t count_ = 0;
};

}  // namespace mordwyn::decompiler::flow

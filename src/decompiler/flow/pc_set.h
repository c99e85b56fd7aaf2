// PcSet: a set of instruction positions 0 .. size-1 as bits.
//
// The graph walks over one function (scopes, reachability, lifetimes) visit
// each position at most once; a bit per position of the function, the end of
// the code included, keeps that check and the membership tests of a scope
// constant-time without hashing. Positions outside the range are never
// members and inserting one does nothing. A walk over the members covers only
// the words between the lowest and the highest member: a small scope of a
// long function costs its own length, not the function's.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace mordwyn::decompiler::flow {

class PcSet {
 public:
  PcSet() = default;
  explicit PcSet(std::size_t size) : size_(size), bits_((size + 63) / 64, 0) {}
  // Sized to hold the largest listed position (tests and small literals).
  PcSet(std::initializer_list<int> pcs) {
    int hi = -1;
    for (int pc : pcs) hi = std::max(hi, pc);
    *this = PcSet(static_cast<std::size_t>(hi + 1));
    for (int pc : pcs) insert(pc);
  }

  bool contains(int pc) const {
    if (!inRange(pc)) return false;
    const auto i = static_cast<std::size_t>(pc);
    return ((bits_[i >> 6] >> (i & 63)) & 1u) != 0;
  }

  // True when pc was not a member before and is now.
  bool insert(int pc) {
    if (!inRange(pc)) return false;
    const auto i = static_cast<std::size_t>(pc);
    const std::uint64_t bit = std::uint64_t{1} << (i & 63);
    const std::size_t w = i >> 6;
    if ((bits_[w] & bit) != 0) return false;
    bits_[w] |= bit;
    if (count_ == 0 || w < firstWord_) firstWord_ = w;
    if (w >= endWord_) endWord_ = w + 1;
    ++count_;
    return true;
  }

  std::size_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::size_t capacity() const { return size_; }

  // Calls f(pc) for every member in ascending order.
  template <class F>
  void forEach(F&& f) const {
    for (std::size_t w = firstWord_; w < endWord_; ++w) {
      std::uint64_t b = bits_[w];
      while (b != 0) {
        f(static_cast<int>(w * 64 + static_cast<std::size_t>(std::countr_zero(b))));
        b &= b - 1;
      }
    }
  }

  bool operator==(const PcSet& o) const {
    if (count_ != o.count_) return false;
    bool same = true;
    forEach([&](int pc) { same = same && o.contains(pc); });
    return same;
  }

 private:
  bool inRange(int pc) const { return pc >= 0 && static_cast<std::size_t>(pc) < size_; }

  std::size_t size_ = 0;
  std::vector<std::uint64_t> bits_;
  std::size_t count_ = 0;
  // Every member lies in words firstWord_ .. endWord_-1 (none when empty).
  std::size_t firstWord_ = 0;
  std::size_t endWord_ = 0;
};

}  // namespace mordwyn::decompiler::flow

// PcSet: a set of instruction positions 0 .. size-1 as bits.
//
// The graph walks over one function (scopes, reachability, lifetimes) visit
// each position at most once; a bit per position of the function, the end of
// the code included, keeps that check and the membership tests of a scope
// constant-time without hashing. Positions outside the range are never
// members and inserting one does nothing. A walk over the members covers only
// the words between the lowest and the highest member: a small scope of a
// long function costs its own length, not the function's. A set may be
// bounded to [lo, hi) when the walk that fills it cannot leave that range;
// it then holds words for the range only, so building it is as cheap as
// the range is short.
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
  explicit PcSet(std::size_t size) : end_(size), bits_((size + 63) / 64, 0) {}
  // Positions outside [lo, hi) (hi < 0: no upper bound) are never members,
  // as those outside 0 .. size-1.
  PcSet(std::size_t size, int lo, int hi) {
    end_ = hi < 0 ? size : std::min(size, static_cast<std::size_t>(hi));
    begin_ = lo <= 0 ? 0 : std::min(end_, static_cast<std::size_t>(lo));
    baseWord_ = begin_ >> 6;
    if (begin_ < end_) bits_.assign(((end_ + 63) >> 6) - baseWord_, 0);
  }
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
    return ((bits_[(i >> 6) - baseWord_] >> (i & 63)) & 1u) != 0;
  }

  // True when pc was not a member before and is now.
  bool insert(int pc) {
    if (!inRange(pc)) return false;
    const auto i = static_cast<std::size_t>(pc);
    const std::uint64_t bit = std::uint64_t{1} << (i & 63);
    const std::size_t w = (i >> 6) - baseWord_;
    if ((bits_[w] & bit) != 0) return false;
    bits_[w] |= bit;
    if (count_ == 0 || w < firstWord_) firstWord_ = w;
    if (w >= endWord_) endWord_ = w + 1;
    ++count_;
    return true;
  }

  std::size_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Every position that can be a member lies in [rangeBegin(), rangeEnd()).
  int rangeBegin() const { return static_cast<int>(begin_); }
  int rangeEnd() const { return static_cast<int>(end_); }

  // Calls f(pc) for every member in ascending order.
  template <class F>
  void forEach(F&& f) const {
    for (std::size_t w = firstWord_; w < endWord_; ++w) {
      std::uint64_t b = bits_[w];
      while (b != 0) {
        f(static_cast<int>((baseWord_ + w) * 64 + static_cast<std::size_t>(std::countr_zero(b))));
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
  bool inRange(int pc) const {
    return pc >= 0 && static_cast<std::size_t>(pc) >= begin_ && static_cast<std::size_t>(pc) < end_;
  }

  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  // bits_[0] holds positions baseWord_*64 .. baseWord_*64+63.
  std::size_t baseWord_ = 0;
  std::vector<std::uint64_t> bits_;
  std::size_t count_ = 0;
  // Every member lies in words (of bits_) firstWord_ .. endWord_-1 (none when empty).
  std::size_t firstWord_ = 0;
  std::size_t endWord_ = 0;
};

}  // namespace mordwyn::decompiler::flow

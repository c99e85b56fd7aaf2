// TopPositions: the highest `keep` distinct positions added so far, in
// ascending order; the per-site and per-component use lists of the
// definition-use solver.
//
// A function has one list per definition site, so lists up to the
// decompiler's own bound live in place and cost no allocation each; only a
// larger bound (tests asking for whole lists) moves them to the heap.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decompiler/flow/def_use.h"

namespace mordwyn::decompiler::flow {

class TopPositions {
 public:
  bool empty() const { return size_ == 0; }
  std::span<const int> view() const { return inPlace_ ? std::span<const int>(small_.data(), size_) : std::span<const int>(big_); }

  void clear() {
    size_ = 0;
    big_.clear();
  }

  // Adds pc unless it is present, or lower than all of a full list; the
  // lowest entry leaves when the list grows past `keep`. Every call with a
  // list must pass the same `keep`.
  void add(int pc, std::size_t keep) {
    if (keep < kInline) {
      inPlace_ = true;
      if (size_ >= keep && pc <= small_[0]) return;
      int* const first = small_.data();
      int* const last = first + size_;
      int* const it = std::lower_bound(first, last, pc);
      if (it != last && *it == pc) return;
      std::copy_backward(it, last, last + 1);
      *it = pc;
      if (++size_ > keep) {
        std::copy(first + 1, first + size_, first);
        --size_;
      }
      return;
    }
    inPlace_ = false;
    if (big_.size() >= keep && pc <= big_.front()) return;
    const auto it = std::lower_bound(big_.begin(), big_.end(), pc);
    if (it != big_.end() && *it == pc) return;
    big_.insert(it, pc);
    if (big_.size() > keep) big_.erase(big_.begin());
    size_ = static_cast<std::uint32_t>(big_.size());
  }

 private:
  // Room for kDefUseKeep and the one entry that is added before the lowest leaves.
  static constexpr std::size_t kInline = kDefUseKeep + 1;
  std::array<int, kInline> small_;
  std::uint32_t size_ = 0;
  bool inPlace_ = true;
  std::vector<int> big_;
};

}  // namespace mordwyn::decompiler::flow

// A max tree over a list of line numbers (the scope ends of one name's
// bindings, in declaration order) that finds the last entry before a place
// reaching past a line in logarithmic time: the binding lookup walks back
// over a name's bindings, and a name given to every parameter of thousands
// of sibling functions would have it step over each of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace mordwyn::decompiler::naming {

class ReachTree {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  void build(const std::vector<std::size_t>& values) {
    size_ = values.size();
    leaves_ = 1;
    while (leaves_ < size_) leaves_ *= 2;
    max_.assign(2 * leaves_, 0);
    std::copy(values.begin(), values.end(), max_.begin() + static_cast<std::ptrdiff_t>(leaves_));
    for (std::size_t node = leaves_; node-- > 1;) max_[node] = std::max(max_[2 * node], max_[2 * node + 1]);
  }
  std::size_t size() const { return size_; }

  // The last index below `end` whose value is greater than `line`, or npos.
  std::size_t lastBefore(std::size_t end, std::size_t line) const {
    end = std::min(end, size_);
    return end == 0 ? npos : lastIn(1, 0, leaves_, end, line);
  }

 private:
  // Within node's span [lo, hi), the last index below end above line.
  std::size_t lastIn(std::size_t node, std::size_t lo, std::size_t hi, std::size_t end, std::size_t line) const {
    if (lo >= end || max_[node] <= line) return npos;
    if (hi - lo == 1) return lo;
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::size_t right = lastIn(2 * node + 1, mid, hi, end, line);
    return right != npos ? right : lastIn(2 * node, lo, mid, end, line);
  }

  std::vector<std::size_t> max_;
  std::size_t leaves_ = 1;
  std::size_t size_ = 0;
};

}  // namespace mordwyn::decompiler::naming

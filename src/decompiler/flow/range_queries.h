// Questions over index ranges of fixed lists, each answered in logarithmic
// time after one build: the least or greatest value over a range, the count
// of set flags over a range (flags may change), and the index range of the
// keys of sorted pairs that fall between two bounds.
//
// Tail-return unthreading asks them once per candidate RETURN, so that a
// function with many candidates costs no walk over its code per candidate.
// Every type is a plain value, built and read by one thread; nothing fails.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace mordwyn::decompiler::flow {

// Minimum or maximum over index ranges of a fixed array (a sparse table:
// n log n memory once, then two lookups per question).
template <class Better>
class RangeExtreme {
 public:
  RangeExtreme() = default;
  explicit RangeExtreme(std::vector<int> values) {
    table_.push_back(std::move(values));
    const std::size_t n = table_[0].size();
    for (std::size_t width = 1; 2 * width <= n; width *= 2) {
      const std::vector<int>& prev = table_.back();
      std::vector<int> next(n - 2 * width + 1);
      for (std::size_t i = 0; i < next.size(); ++i) next[i] = pick(prev[i], prev[i + width]);
      table_.push_back(std::move(next));
    }
  }
  // Over [from, to); `none` when the range is empty.
  int over(std::size_t from, std::size_t to, int none) const {
    if (from >= to) return none;
    std::size_t level = 0;
    while ((std::size_t{2} << level) <= to - from) ++level;
    return pick(table_[level][from], table_[level][to - (std::size_t{1} << level)]);
  }

 private:
  static int pick(int a, int b) { return Better{}(a, b) ? a : b; }
  std::vector<std::vector<int>> table_;
};
using RangeMin = RangeExtreme<std::less<int>>;
using RangeMax = RangeExtreme<std::greater<int>>;

// Counts over index ranges of flags that can be cleared (a Fenwick tree).
class FlagCounts {
 public:
  FlagCounts() = default;
  explicit FlagCounts(std::size_t n) : tree_(n + 1, 0) {}
  void add(std::size_t i, int delta) {
    for (++i; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
  }
  int before(std::size_t i) const {
    int sum = 0;
    for (; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }
  int over(std::size_t from, std::size_t to) const { return from >= to ? 0 : before(to) - before(from); }

 private:
  std::vector<int> tree_;
};

// Pairs of positions (key, value), queried by key range for the least or
// greatest value.
class KeyedExtreme {
 public:
  // Sorts the pairs and hands their values, in key order, to `rmq`.
  template <class Better>
  void build(std::vector<std::pair<int, int>> pairs, RangeExtreme<Better>& rmq) {
    std::sort(pairs.begin(), pairs.end());
    std::vector<int> values;
    keys_.clear();
    for (const auto& [k, v] : pairs) {
      keys_.push_back(k);
      values.push_back(v);
    }
    rmq = RangeExtreme<Better>(std::move(values));
  }
  // The index range of keys in [lo, hi].
  std::pair<std::size_t, std::size_t> keysIn(long long lo, long long hi) const {
    const auto b = std::lower_bound(keys_.begin(), keys_.end(), lo);
    const auto e = std::upper_bound(b, keys_.end(), hi);
    return {static_cast<std::size_t>(b - keys_.begin()), static_cast<std::size_t>(e - keys_.begin())};
  }

 private:
  std::vector<int> keys_;
};

}  // namespace mordwyn::decompiler::flow

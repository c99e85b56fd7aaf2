// A segment tree over one value per line (its indent, or a large value for
// lines that do not count), answering "the nearest line after / before this
// one whose value is below n" in logarithmic time.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

namespace mordwyn::decompiler::text {

class IndentTree {
 public:
  static constexpr std::ptrdiff_t ignored = std::numeric_limits<std::ptrdiff_t>::max();

  explicit IndentTree(const std::vector<std::ptrdiff_t>& values);

  std::size_t size() const { return size_; }
  std::ptrdiff_t value(std::size_t line) const { return tree_[leaves_ + line]; }
  // The first line at or after `from` with a value below n, or size().
  std::size_t firstBelow(std::size_t from, std::ptrdiff_t n) const;
  // The last line before `before` with a value below n, or size() when none.
  std::size_t lastBelow(std::size_t before, std::ptrdiff_t n) const;

 private:
  std::size_t size_ = 0;
  std::size_t leaves_ = 1;
  std::vector<std::ptrdiff_t> tree_;
};

}  // namespace mordwyn::decompiler::text

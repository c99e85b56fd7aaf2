// A segment tree over one value per line (its indent, or a large value for
// lines that do not count), answering "the nearest line after / before this
// one whose value is below n" in logarithmic time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace mordwyn::decompiler::text {

namespace detail {

// An allocator whose resize() leaves new values unwritten: the tree's
// constructor writes every node exactly once itself.
template <class T>
struct UnwrittenAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnwrittenAllocator<U>;
  };
  UnwrittenAllocator() = default;
  template <class U>
  UnwrittenAllocator(const UnwrittenAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

}  // namespace detail

class IndentTree {
 public:
  static constexpr std::ptrdiff_t ignored = std::numeric_limits<std::ptrdiff_t>::max();

  explicit IndentTree(const std::vector<std::ptrdiff_t>& values)
      : IndentTree(values.size(), [&values](std::size_t line) { return values[line]; }) {}
  // The value of each line in [0, size) is valueOf(line): the tree is
  // filled in place, with no list of values built first.
  template <class ValueOf>
  IndentTree(std::size_t size, ValueOf&& valueOf);

  std::size_t size() const { return size_; }
  std::ptrdiff_t value(std::size_t line) const { return tree_[leaves_ + line]; }
  // The first line at or after `from` with a value below n, or size().
  std::size_t firstBelow(std::size_t from, std::ptrdiff_t n) const;
  // The last line before `before` with a value below n, or size() when none.
  std::size_t lastBelow(std::size_t before, std::ptrdiff_t n) const;

 private:
  std::size_t size_ = 0;
  std::size_t leaves_ = 1;
  std::vector<std::ptrdiff_t, detail::UnwrittenAllocator<std::ptrdiff_t>> tree_;
};

template <class ValueOf>
IndentTree::IndentTree(std::size_t size, ValueOf&& valueOf) : size_(size) {
  while (leaves_ < size_) leaves_ *= 2;
  // Every node is written once: the lines' leaves, the padding past them,
  // and level by level the nodes with a line below them and those without.
  tree_.resize(2 * leaves_);
  tree_[0] = ignored;
  for (std::size_t line = 0; line < size_; ++line) tree_[leaves_ + line] = valueOf(line);
  std::fill(tree_.begin() + static_cast<std::ptrdiff_t>(leaves_ + size_), tree_.end(), ignored);
  std::size_t lo = leaves_, hi = leaves_ + size_;
  while (lo > 1) {
    lo /= 2;
    hi = (hi + 1) / 2;
    for (std::size_t node = lo; node < hi; ++node) tree_[node] = std::min(tree_[2 * node], tree_[2 * node + 1]);
    std::fill(tree_.begin() + static_cast<std::ptrdiff_t>(hi), tree_.begin() + static_cast<std::ptrdiff_t>(2 * lo),
              ignored);
  }
}

}  // namespace mordwyn::decompiler::text

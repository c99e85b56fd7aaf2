#include "decompiler/text/indent_tree.h"

#include <algorithm>

namespace mordwyn::decompiler::text {

std::size_t IndentTree::firstBelow(std::size_t from, std::ptrdiff_t n) const {
  if (from >= size_) return size_;
  std::size_t node = leaves_ + from;
  if (tree_[node] < n) return from;
  // Climb until a right sibling holds a smaller value, then take its
  // leftmost such leaf.
  while (true) {
    while (node % 2 == 1) {
      node /= 2;
      if (node <= 1) return size_;
    }
    ++node;
    if (tree_[node] < n) break;
  }
  while (node < leaves_) node = tree_[2 * node] < n ? 2 * node : 2 * node + 1;
  const std::size_t j = node - leaves_;
  return j < size_ ? j : size_;
}

std::size_t IndentTree::lastBelow(std::size_t before, std::ptrdiff_t n) const {
  if (before == 0 || size_ == 0) return size_;
  std::size_t node = leaves_ + std::min(before, size_) - 1;
  if (tree_[node] < n) return node - leaves_;
  // The mirror image: climb until a left sibling holds a smaller value.
  while (true) {
    while (node % 2 == 0) {
      node /= 2;
      if (node <= 1) return size_;
    }
    if (node == 1) return size_;
    --node;
    if (tree_[node] < n) break;
  }
  while (node < leaves_) node = tree_[2 * node + 1] < n ? 2 * node + 1 : 2 * node;
  return node - leaves_;
}

}  // namespace mordwyn::decompiler::text

#include "decompiler/passes/block_end_index.h"

#include <limits>

#include "common/unicode.h"

namespace mordwyn::decompiler {

namespace {

constexpr std::ptrdiff_t neverEnds = std::numeric_limits<std::ptrdiff_t>::max();

}  // namespace

BlockEndIndex::BlockEndIndex(const Lines& lines) : size_(lines.size()), until_(lines.size(), false) {
  while (leaves_ < size_) leaves_ *= 2;
  tree_.assign(2 * leaves_, neverEnds);
  for (std::size_t j = 0; j < size_; ++j) {
    const std::string_view trimmed = trimWhiteSpace(lines[j]);
    if (trimmed.empty() || trimmed == lineGapSentinel) continue;
    tree_[leaves_ + j] = static_cast<std::ptrdiff_t>(indentOf(lines[j]));
    until_[j] = trimmed.substr(0, 5) == "until";
  }
  for (std::size_t node = leaves_; node-- > 1;) tree_[node] = std::min(tree_[2 * node], tree_[2 * node + 1]);
}

std::size_t BlockEndIndex::firstBelow(std::size_t from, std::ptrdiff_t n) const {
  if (from >= size_) return size_;
  // Climb from the leaf until a subtree to the right holds a smaller indent,
  // then descend into its leftmost such leaf.
  std::size_t node = leaves_ + from;
  if (tree_[node] < n) return from;
  while (true) {
    while (node % 2 == 1) {
      node /= 2;
      if (node <= 1) return size_;
    }
    ++node;  // the right sibling
    if (tree_[node] < n) break;
  }
  while (node < leaves_) node = tree_[2 * node] < n ? 2 * node : 2 * node + 1;
  const std::size_t j = node - leaves_;
  return j < size_ ? j : size_;
}

std::size_t BlockEndIndex::blockEnd(std::size_t i, std::ptrdiff_t n) const {
  if (n <= 0) return size_;
  const std::size_t j = firstBelow(i + 1, n);
  if (j >= size_) return size_;
  if (tree_[leaves_ + j] == n - 4 && until_[j]) return j + 1;
  return j;
}

}  // namespace mordwyn::decompiler

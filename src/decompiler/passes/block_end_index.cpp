/*
 * The constructor takes every line's indent into a tree and works out where `until` statements
 * finish; blockEnd then needs one tree query and one lookup.
 */
#include "decompiler/passes/block_end_index.h"

#include "common/unicode.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler {

namespace {

std::vector<std::ptrdiff_t> endingIndents(const Lines& lines) {
  std::vector<std::ptrdiff_t> values(lines.size(), IndentTree::ignored);
  for (std::size_t j = 0; j < lines.size(); ++j) {
    const std::string_view trimmed = trimWhiteSpace(lines[j]);
    if (!trimmed.empty() && trimmed != lineGapSentinel) values[j] = static_cast<std::ptrdiff_t>(indentOf(lines[j]));
  }
  return values;
}

}  // namespace

BlockEndIndex::BlockEndIndex(const Lines& lines) : tree_(endingIndents(lines)), untilEnd_(lines.size(), 0) {
  for (std::size_t j = 0; j < lines.size(); ++j)
    if (trimWhiteSpace(lines[j]).substr(0, 5) == "until") untilEnd_[j] = statementEnd(lines, j, indentOf(lines[j]));
}

std::size_t BlockEndIndex::blockEnd(std::size_t i, std::ptrdiff_t n) const {
  const std::size_t size = tree_.size();
  // No indent is below zero, so such a block runs to the last line.
  if (n <= 0) return size;
  const std::size_t j = tree_.firstBelow(i + 1, n);
  if (j >= size) return size;
  // With n = 8, an `until` at indent 4 counts as part of the block, but one at indent 0 is itself
  // the end.
  if (tree_.value(j) == n - 4 && untilEnd_[j] != 0) return untilEnd_[j];
  return j;
}

}  // namespace mordwyn::decompiler

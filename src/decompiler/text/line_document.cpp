#include "decompiler/text/line_document.h"

#include <utility>

#include "common/unicode.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler {

LineDocument::LineDocument(const Lines& lines)
    : indent_(lines.size()),
      blank_(lines.size()),
      passedOver_(lines.size()),
      parent_(lines.size(), none),
      blockIndents_(std::vector<std::ptrdiff_t>{}),
      untilEnd_(lines.size(), 0) {
  std::vector<std::ptrdiff_t> blockIndents(lines.size(), IndentTree::ignored);
  // Earlier lines that may still be some later line's parent: indents
  // strictly increasing from the bottom.
  std::vector<std::pair<std::size_t, std::size_t>> open;  // (indent, line)
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const std::size_t k = indentOf(lines[li]);
    const std::string_view trimmed = trimWhiteSpace(std::string_view(lines[li]).substr(k));
    indent_[li] = k;
    blank_[li] = trimmed.empty() || trimmed == lineGapSentinel;
    passedOver_[li] = blank_[li] || trimmed.starts_with("--");
    if (!blank_[li]) blockIndents[li] = static_cast<std::ptrdiff_t>(k);
    if (trimmed.starts_with("until")) untilEnd_[li] = statementEnd(lines, li, k);
    if (passedOver_[li]) continue;
    while (!open.empty() && open.back().first >= k) open.pop_back();
    if (!open.empty()) parent_[li] = open.back().second;
    open.emplace_back(k, li);
  }
  blockIndents_ = IndentTree(blockIndents);
}

std::size_t LineDocument::blockEnd(std::size_t i, std::ptrdiff_t n) const {
  const std::size_t end = size();
  if (n <= 0) return end;
  const std::size_t j = blockIndents_.firstBelow(i + 1, n);
  if (j >= end) return end;
  if (blockIndents_.value(j) == n - 4 && untilEnd_[j] != 0) return untilEnd_[j];
  return j;
}

std::size_t LineDocument::previousLineWithin(std::size_t from, std::size_t bound) const {
  std::size_t li = std::min(from, size());
  while (li > 0) {
    --li;
    if (passedOver_[li]) continue;
    // Every line between a deeper line and its parent is deeper still.
    while (li != none && indent_[li] > bound) li = parent_[li];
    return li;
  }
  return none;
}

std::size_t LineDocument::headerFirstLine(const Lines& lines, std::size_t h) const {
  const std::size_t n = indent_[h];
  if (!opensBlockBody(lines[h])) return h;
  std::size_t first = h;
  while (isCloseBlock(std::string_view(lines[first]).substr(n))) {
    const std::size_t before = previousLineWithin(first, n);
    if (before == none || indent_[before] != n || opensBlockBody(lines[before])) return h;
    first = before;
  }
  return first != h && opensBlockHeader(std::string_view(lines[first]).substr(n)) ? first : h;
}

}  // namespace mordwyn::decompiler

// Where a block header spread over several lines ends. The rule is written
// once over a way of finding the next line not deeper than the header, so
// the line document (by its indent tree) and the scans without a document
// (emission, through loopScopes and mentions) read headers alike. Internal
// to the text toolkit.
#pragma once

#include <cstddef>
#include <string_view>

#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::text::detail {

// Lines a header passes over at any indent: white space, gap markers and
// exact line tags.
inline bool headerGap(std::string_view line) { return isLineSentinel(line) || trimLineText(line).empty(); }

// The last line of the block header that starts at line i with indent n
// (see LineDocument::headerLastLine). next(from) gives the first line at or
// after `from` indented at most n, or the size; it may also give, or pass
// over, lines that are headerGap.
template <class Next>
std::size_t headerLastLineBy(const Lines& lines, std::size_t i, std::size_t n, Next&& next) {
  std::size_t last = i;
  while (last < lines.size() && !opensBlockBody(lines[last])) {
    std::size_t j = next(last + 1);
    while (j < lines.size() && headerGap(lines[j])) j = next(j + 1);
    if (j >= lines.size() || indentOf(lines[j]) != n) return i;
    const std::string_view text = std::string_view(lines[j]).substr(n);
    // A bare "end" closes the block itself: the header was the one line.
    const bool bareEnd = text.compare(0, 3, "end") == 0 && text.find_first_not_of(' ', 3) == std::string_view::npos;
    if (!isCloseBlock(text) || bareEnd) return i;
    last = j;
  }
  return last < lines.size() ? last : i;
}

// The same by reading the lines in between, for lines without a document.
inline std::size_t scannedHeaderLastLine(const Lines& lines, std::size_t i, std::size_t n) {
  return headerLastLineBy(lines, i, n, [&lines, n](std::size_t j) {
    while (j < lines.size() && indentOf(lines[j]) > n) ++j;
    return j;
  });
}

}  // namespace mordwyn::decompiler::text::detail

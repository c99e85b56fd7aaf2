/*
 * Records each line's indent and nearest shallower line in one pass, so upward searches can follow
 * parent links instead of reading the deeper lines between. The header search steps through the
 * previous-line search, and both need a shape built from the same lines.
 */
#include "decompiler/naming/line_shape.h"

#include <utility>

#include "decompiler/naming/naming_lines.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler {

using namespace naming_detail;

LineShape buildLineShape(const Lines& lines) {
  LineShape shape;
  shape.indent.resize(lines.size());
  shape.parent.assign(lines.size(), LineShape::none);
  shape.passedOver.resize(lines.size());
  // Earlier lines that may still be some later line's parent: indents
  // strictly increasing from the bottom.
  std::vector<std::pair<std::size_t, std::size_t>> open;  // (indent, line)
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const std::size_t k = indentOf(lines[li]);
    shape.indent[li] = k;
    shape.passedOver[li] = isBlankLine(lines[li]) || isCommentLine(lines[li]);
    if (shape.passedOver[li]) continue;
    while (!open.empty() && open.back().first >= k) open.pop_back();
    if (!open.empty()) shape.parent[li] = open.back().second;
    open.emplace_back(k, li);
  }
  return shape;
}

std::size_t previousLineWithin(const LineShape& shape, std::size_t from, std::size_t bound) {
  std::size_t li = std::min(from, shape.indent.size());
  while (li > 0) {
    --li;
    if (shape.passedOver[li]) continue;
    // Every line between a deeper line and its parent is deeper still.
    while (li != LineShape::none && shape.indent[li] > bound) li = shape.parent[li];
    // May be none: the climb ran out of parents, so every earlier code line is deeper than bound.
    return li;
  }
  return LineShape::none;
}

std::size_t headerFirstLine(const Lines& lines, const LineShape& shape, std::size_t h) {
  const std::size_t n = shape.indent[h];
  if (!opensBlockBody(lines[h])) return h;
  std::size_t first = h;
  while (isCloseBlock(std::string_view(lines[first]).substr(n))) {
    const std::size_t before = previousLineWithin(shape, first, n);
    // A shallower line, or one opening its own body, cannot continue this header, so h stands
    // alone.
    if (before == LineShape::none || shape.indent[before] != n || opensBlockBody(lines[before])) return h;
    first = before;
  }
  return first != h && opensBlockHeader(std::string_view(lines[first]).substr(n)) ? first : h;
}

}  // namespace mordwyn::decompiler

// The walk up from a line through the blocks that enclose it, as every
// question of what is visible at a line takes it: at each level the lines
// of that block before the line (innermost first), then the block's header,
// whose indent is the next level's. Lines that hold no statement (blank
// lines, gap markers, comments) enclose nothing. Reads only the headers on
// the way up, each found in O(log n).
#pragma once

#include <cstddef>

#include "decompiler/text/line_document.h"

namespace mordwyn::decompiler::text {

struct EnclosingLevel {
  // The block's statement indent: its own lines stand at this indent, in
  // [from(), before).
  std::size_t indent = 0;
  std::size_t before = 0;
  // Its header's first and last line (a header may spread over several
  // lines), or LineDocument::none at the top, where the level's lines start
  // at line 0.
  std::size_t header = LineDocument::none;
  std::size_t headerLast = LineDocument::none;
  bool top() const { return header == LineDocument::none; }
  // Where the level's own lines start: a header over several lines holds
  // expressions (a function literal's locals among them), not the block's
  // statements.
  std::size_t from() const { return top() ? 0 : headerLast + 1; }
};

// Calls visit(level) from the level of a statement at indent n before line
// i up to the top, until visit returns false. Every level's indent is below
// the one before, so the walk ends.
template <class Visit>
void forEachEnclosingLevel(const LineDocument& document, std::size_t i, std::size_t n, Visit&& visit) {
  EnclosingLevel level{n, i < document.size() ? i : document.size()};
  while (true) {
    level.headerLast = level.indent == 0 ? LineDocument::none : document.previousLineWithin(level.before, level.indent - 1);
    level.header = level.headerLast == LineDocument::none ? LineDocument::none : document.headerFirstLine(level.headerLast);
    if (!visit(std::as_const(level)) || level.top()) return;
    level.before = level.header;
    level.indent = document.indent(level.header);
  }
}

}  // namespace mordwyn::decompiler::text

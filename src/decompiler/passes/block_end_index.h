// blockEnd answered from a precomputed tree of indents, for passes that ask
// it once per candidate over long functions (the plain scan would make them
// quadratic). Valid while no line's indent, blankness or leading "until"
// changes; the passes that use it only rename words inside lines.
#pragma once

#include <cstddef>
#include <vector>

#include "decompiler/passes/indent_tree.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler {

class BlockEndIndex {
 public:
  explicit BlockEndIndex(const Lines& lines);

  // The same answer as blockEnd(lines, i, n) for the lines it was built from.
  std::size_t blockEnd(std::size_t i, std::ptrdiff_t n) const;

 private:
  IndentTree tree_;  // lines that never end a block (blank, gap markers) are ignored
  // For a line whose trimmed text starts with "until": the index past the
  // lines its condition goes on over; 0 for any other line.
  std::vector<std::size_t> untilEnd_;
};

}  // namespace mordwyn::decompiler

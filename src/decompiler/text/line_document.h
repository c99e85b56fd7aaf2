// The block structure of a list of emitted lines, read once: each line's
// indent, whether it is blank (white space or a gap marker) or a comment,
// the header it sits under and where the block a line opens ends. The
// text passes ask these again and again over long functions; reading them
// from the text each time would make the passes quadratic.
//
// A pass that only rewrites lines as the same indent followed by new text
// that is neither blank nor a comment (a rename) keeps the document true;
// one that changes the layout builds a new one.
#pragma once

#include <cstddef>
#include <vector>

#include "decompiler/text/indent_tree.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler {

class LineDocument {
 public:
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  explicit LineDocument(const Lines& lines);

  std::size_t size() const { return indent_.size(); }
  std::size_t indent(std::size_t li) const { return indent_[li]; }
  // Trimmed of white space, nothing or a gap marker.
  bool blank(std::size_t li) const { return blank_[li]; }
  // Blank or a comment: lines that hold no statement.
  bool passedOver(std::size_t li) const { return passedOver_[li]; }
  // The nearest earlier line with a smaller indent that holds a statement
  // (its block's header, or an enclosing one), or none.
  std::size_t parent(std::size_t li) const { return parent_[li]; }

  // The end of the block of line i's statements at indent n: the first later
  // line indented less that is not blank, and for a block closed by an
  // "until" the line past its condition. n <= 0 gives the size.
  std::size_t blockEnd(std::size_t i, std::ptrdiff_t n) const;

  // The nearest line before `from` that holds a statement and is indented
  // at most `bound`, or none.
  std::size_t previousLineWithin(std::size_t from, std::size_t bound) const;

  // The first line of the block header whose last line is h: a header over
  // several lines ends on a closing line at its own indent ("} do",
  // "end) do"), and its first line says what the block is. Any other line
  // gives h.
  std::size_t headerFirstLine(const Lines& lines, std::size_t h) const;

 private:
  std::vector<std::size_t> indent_;
  std::vector<bool> blank_;
  std::vector<bool> passedOver_;
  std::vector<std::size_t> parent_;
  IndentTree blockIndents_;  // blank lines never end a block
  // For a line whose trimmed text starts with "until": the index past the
  // lines its condition goes on over; 0 for any other line.
  std::vector<std::size_t> untilEnd_;
};

}  // namespace mordwyn::decompiler

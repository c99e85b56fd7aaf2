// The block structure of a list of lines, for walks that go up from a line
// to the declarations visible there without reading every deeper line.
//
// The naming steps rewrite lines only as the same indent followed by new
// text and never make a line blank or a comment, so a shape built at the
// start of a step stays true for the whole step.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler {

struct LineShape {
  static constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> indent;
  // The nearest earlier line with a smaller indent that is neither blank nor
  // a comment (its block's header, or an enclosing one), or none.
  std::vector<std::size_t> parent;
  std::vector<bool> passedOver;  // blank or comment
};

LineShape buildLineShape(const Lines& lines);

// The nearest line before `from` that is neither blank nor a comment and
// is indented at most `bound`, or LineShape::none.
std::size_t previousLineWithin(const LineShape& shape, std::size_t from, std::size_t bound);

// The first line of the block header whose last line is h: a header over
// several lines ends on a closing line at its own indent ("} do", "end) do"),
// and its first line says what the block is. Any other line gives h.
std::size_t headerFirstLine(const Lines& lines, const LineShape& shape, std::size_t h);

}  // namespace mordwyn::decompiler

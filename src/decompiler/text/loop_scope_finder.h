// Finding the header and closing lines of for loops in one forward sweep.
// Internal to the text toolkit.
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::text::detail {

inline constexpr std::size_t noLine = static_cast<std::size_t>(-1);

// Whether text (after indentation) opens a for loop.
inline bool startsForLoop(std::string_view text) { return text.compare(0, 4, "for ") == 0; }

// Answers "the line ending the header of the loop at line i, indent k" and
// "first line after h that is exactly k spaces and 'end'". Queries come in
// ascending line order, so each search resumes where the last one for the
// same question stopped; a sweep over a whole list therefore reads each line
// a bounded number of times instead of once per loop.
class LoopScopeFinder {
 public:
  explicit LoopScopeFinder(const Lines& lines) : lines_(lines) {}

  // The header's last line at indent k (scannedHeaderLastLine) when it opens the
  // body; otherwise the first line at or after i ending in " do" (a header
  // continued on deeper lines).
  std::size_t headerAtOrAfter(std::size_t i, std::size_t indent);
  std::size_t closeAfter(std::size_t header, std::size_t indent);

 private:
  struct Memo {
    std::size_t from = noLine;  // where the last search started
    std::size_t found = noLine;  // what it found (noLine: nothing up to the end)
  };
  const Lines& lines_;
  Memo header_;
  std::unordered_map<std::size_t, Memo> close_;
};

}  // namespace mordwyn::decompiler::text::detail

// The fuzz input read as lines: split at every "\n", so a trailing newline
// gives a last empty line and an empty input one empty line.
#pragma once

#include <cstddef>
#include <string_view>

#include "decompiler/text/line_model.h"

inline mordwyn::decompiler::text::Lines fuzzLines(std::string_view input) {
  mordwyn::decompiler::text::Lines lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = input.find('\n', start);
    lines.emplace_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// Splitting a list (parameters, arguments, table entries) at the commas that
// are outside brackets.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::text {

// Calls piece(text) for each top-level piece between commas, untrimmed;
// (), [] and {} nest, and a closer never takes the depth below zero.
template <class Piece>
void forEachTopLevelPiece(std::string_view text, Piece&& piece) {
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 0) {
      piece(text.substr(start, i - start));
      start = i + 1;
    }
  }
  piece(text.substr(start));
}

// The top-level pieces, each trimmed; an empty text gives one empty piece.
inline std::vector<std::string_view> splitTopLevelCommas(std::string_view text) {
  std::vector<std::string_view> pieces;
  forEachTopLevelPiece(text, [&pieces](std::string_view p) { pieces.push_back(trimLineText(p)); });
  return pieces;
}

}  // namespace mordwyn::decompiler::text

// Small line readers shared by the semantic naming steps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::naming_detail {

inline bool startsWith(std::string_view text, std::string_view head) {
  return text.size() >= head.size() && text.compare(0, head.size(), head) == 0;
}
inline bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

inline std::string_view trimmed(std::string_view line) { return trimWhiteSpace(line); }

// Only spaces (or nothing), or the blank-line marker: both count as blank.
inline bool isBlankLine(std::string_view line) {
  const std::string_view t = trimWhiteSpace(line);
  return t.empty() || t == lineGapSentinel;
}

// Comment lines, marker lines included, are never renamed by a step of their own.
inline bool isCommentLine(std::string_view line) { return startsWith(trimWhiteSpace(line), "--"); }

// Rebuilds a line as its indent followed by new text.
inline std::string withIndent(std::size_t indent, std::string_view text) {
  std::string out(indent, ' ');
  out += text;
  return out;
}

// Top-level pieces between commas; (), [] and {} nest, a closer never
// takes the depth below zero. Pieces are trimmed.
inline std::vector<std::string_view> splitTopLevelCommas(std::string_view text) {
  std::vector<std::string_view> pieces;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 0) {
      pieces.push_back(trimWhiteSpace(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  pieces.push_back(trimWhiteSpace(text.substr(start)));
  return pieces;
}

// Plain comma split, each piece trimmed.
inline std::vector<std::string_view> splitCommas(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    pieces.push_back(trimWhiteSpace(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return pieces;
}

// The index of the ")" closing the "(" at open, counting parentheses only,
// or npos.
inline std::size_t matchingParen(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t k = open; k < text.size(); ++k) {
    if (text[k] == '(') {
      ++depth;
    } else if (text[k] == ')' && --depth == 0) {
      return k;
    }
  }
  return std::string_view::npos;
}

inline bool isIdentByteAt(std::string_view text, std::size_t i) {
  return i < text.size() && isIdentChar(static_cast<unsigned char>(text[i]));
}

}  // namespace mordwyn::decompiler::naming_detail

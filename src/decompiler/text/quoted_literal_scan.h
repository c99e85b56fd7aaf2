// Skipping a quoted literal while scanning a line of source text.
#pragma once

#include <cstddef>
#include <string_view>

namespace mordwyn::decompiler::text {

// A byte that opens a quoted literal: ", ' or `.
inline bool isQuoteChar(char c) { return c == '"' || c == '\'' || c == '`'; }

// The index after the literal whose opening quote is at i (the line's end
// when it is unterminated); a backslash escapes the next character.
inline std::size_t skipQuotedLiteral(std::string_view line, std::size_t i) {
  const char quote = line[i];
  for (++i; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == quote) {
      return i + 1;
    }
  }
  return line.size();
}

}  // namespace mordwyn::decompiler::text

// Matching decompiled text against a shape, so that test rows do not depend
// on how locals end up named.
#pragma once

#include <cstddef>
#include <string_view>

namespace mordwyn::testing {

inline bool shapeIdentChar(char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (!first && c >= '0' && c <= '9');
}

// Does `pattern` occur in `text`? In the pattern "$" stands for any one
// identifier.
inline bool containsShape(std::string_view text, std::string_view pattern) {
  for (std::size_t start = 0; start <= text.size(); ++start) {
    std::size_t i = start, j = 0;
    while (j < pattern.size()) {
      if (pattern[j] == '$') {
        if (i >= text.size() || !shapeIdentChar(text[i], true)) break;
        while (i < text.size() && shapeIdentChar(text[i], false)) ++i;
        ++j;
      } else if (i < text.size() && text[i] == pattern[j]) {
        ++i, ++j;
      } else {
        break;
      }
    }
    if (j == pattern.size()) return true;
  }
  return false;
}

}  // namespace mordwyn::testing

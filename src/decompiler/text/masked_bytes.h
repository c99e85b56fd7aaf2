// The walk behind string masking (statement_toolkit.h's maskStringLiterals):
// the bytes the masked text holds, handed over one at a time, for readers
// that want a fact of the masked text without writing it out.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace mordwyn::decompiler::text::detail {

// Calls write(c) for each byte of the line's masked text, in order: a
// double-quoted string gives "", a backtick string "" followed by each
// interpolation's code (itself masked) in braces. Stops once write
// returns false.
template <class Write>
void forEachMaskedByte(std::string_view line, Write&& write) {
  // One entry per open backtick string: 0 while in its text, otherwise the
  // brace depth of the interpolation being copied.
  std::vector<int> templates;
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = line[i];
    if (!templates.empty() && templates.back() == 0) {
      // Text of a backtick string: dropped, up to an interpolation or the end.
      if (c == '\\') {
        i += 2;
      } else if (c == '`') {
        templates.pop_back();
        ++i;
      } else if (c == '{') {
        templates.back() = 1;
        if (!write('{')) return;
        ++i;
      } else {
        ++i;
      }
      continue;
    }
    // Code, at the top level or inside an interpolation.
    if (c == '"') {
      if (!write('"') || !write('"')) return;
      ++i;
      while (i < n && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
      ++i;  // the closing quote, or past the end
    } else if (c == '`') {
      if (!write('"') || !write('"')) return;
      templates.push_back(0);
      ++i;
    } else {
      if (!templates.empty()) {
        if (c == '{') ++templates.back();
        else if (c == '}') --templates.back();  // reaching 0 resumes the string's text
      }
      if (!write(c)) return;
      ++i;
    }
  }
}

}  // namespace mordwyn::decompiler::text::detail

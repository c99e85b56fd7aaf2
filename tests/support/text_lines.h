// Line checks on decompiled text: split into lines, and whether wanted
// lines appear in order as whole lines.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mordwyn::testing {

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t nl = text.find('\n', from);
    out.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  return out;
}

// The wanted lines appear in this order, as whole lines.
inline bool containsInOrder(const std::vector<std::string>& text, const std::vector<std::string>& wanted) {
  std::size_t w = 0;
  for (const std::string& line : text)
    if (w < wanted.size() && line == wanted[w]) ++w;
  return w == wanted.size();
}

}  // namespace mordwyn::testing

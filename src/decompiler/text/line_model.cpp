#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler {

Lines indentLines(Lines lines) {
  for (auto& line : lines)
    if (!line.empty()) line.insert(0, 4, ' ');
  return lines;
}

std::size_t indentOf(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

std::string indentFollowingLines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

}  // namespace mordwyn::decompiler

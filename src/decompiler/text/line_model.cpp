#include "decompiler/text/line_model.h"

#include "common/unicode.h"

namespace mordwyn::decompiler::text {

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

std::string_view trimLineText(std::string_view text) {
  // White space is ASCII at or below the blank, or a character whose bytes
  // are all 0x80 or above.
  auto plain = [](char c) { return static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x80; };
  // Most lines are an indent of spaces and code: the spaces go at once.
  std::size_t k = 0;
  while (k < text.size() && text[k] == ' ') ++k;
  text.remove_prefix(k);
  if (!text.empty() && plain(text.front()) && plain(text.back())) return text;
  return trimWhiteSpace(text);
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

}  // namespace mordwyn::decompiler::text

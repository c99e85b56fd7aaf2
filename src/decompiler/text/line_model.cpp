#include "decompiler/text/line_model.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/unicode.h"

namespace mordwyn::decompiler::text {

Lines indentLines(Lines lines) {
  for (auto& line : lines)
    if (!line.empty()) line.insert(0, 4, ' ');
  return lines;
}

namespace {

// The leading blanks eight bytes at a time: indents run deep in nested code,
// and every pass asks for them line after line.
std::size_t blankRun(std::string_view line) {
  std::size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t blanks = 0x2020202020202020ULL;
    while (n + 8 <= line.size()) {
      std::uint64_t word;
      std::memcpy(&word, line.data() + n, 8);
      if (const std::uint64_t diff = word ^ blanks; diff != 0)
        return n + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
      n += 8;
    }
  }
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

// Text that is already trimmed (the common case) costs one compare.
inline std::size_t leadingBlanks(std::string_view line) {
  return line.empty() || line.front() != ' ' ? 0 : blankRun(line);
}

}  // namespace

std::size_t indentOf(std::string_view line) { return blankRun(line); }

std::size_t findText(std::string_view text, std::string_view needle) {
  if (needle.empty()) return 0;
  if (needle.size() > text.size()) return std::string_view::npos;
  const char* const begin = text.data();
  const char* const last = begin + (text.size() - needle.size());  // the last place it could start
  for (const char* p = begin; p <= last; ++p) {
    const void* hit = std::memchr(p, needle[0], static_cast<std::size_t>(last - p) + 1);
    if (hit == nullptr) break;
    p = static_cast<const char*>(hit);
    std::size_t k = 1;  // needles are short: compared in place
    while (k < needle.size() && p[k] == needle[k]) ++k;
    if (k == needle.size()) return static_cast<std::size_t>(p - begin);
  }
  return std::string_view::npos;
}

std::string_view trimLineText(std::string_view text) {
  // White space is ASCII at or below the blank, or a character whose bytes
  // are all 0x80 or above.
  auto plain = [](char c) { return static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x80; };
  // Most lines are an indent of spaces and code: the spaces go at once.
  text.remove_prefix(leadingBlanks(text));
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

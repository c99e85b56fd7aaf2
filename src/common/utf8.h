// Reading and writing UTF-8. Invalid input (a bad lead or continuation byte,
// an overlong form, an encoded surrogate, a value beyond U+10FFFF, a cut-off
// sequence) is read one byte at a time as U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mordwyn {

inline constexpr char32_t kReplacementRune = 0xFFFD;
// U+FFFD in UTF-8.
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

struct DecodedRune {
  char32_t rune = kReplacementRune;
  std::size_t width = 1;
  bool valid = false;
};

// The character at byte `at` (< text.size()): its code point and byte width.
// An invalid byte gives {U+FFFD, 1, false}, so a caller steps over one byte.
DecodedRune decodeUtf8(std::string_view text, std::size_t at);

// Appends the UTF-8 form of a code point up to U+10FFFF.
void appendUtf8(std::string& out, char32_t c);

// True when every byte of the text is part of valid UTF-8.
bool isValidUtf8(std::string_view text);

// The text with each byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string replaceInvalidUtf8Bytes(std::string_view text);

}  // namespace mordwyn

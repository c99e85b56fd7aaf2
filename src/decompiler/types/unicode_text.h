// UTF-8 decoding and the few Unicode character classes that option and
// annotation texts need: white space, simple lower-case mapping, printable
// characters, and the double-quoted literal form used in messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mordwyn::decompiler {

// Decodes the code point at s[i]. Invalid UTF-8 (bad lead or continuation,
// overlong forms, surrogates, beyond U+10FFFF, truncation) gives false with
// width 1, so a caller steps over one byte.
bool decodeUtf8(std::string_view s, std::size_t i, char32_t& cp, std::size_t& width);
void appendUtf8(std::string& out, char32_t cp);

bool isUnicodeSpace(char32_t cp);
char32_t simpleLower(char32_t cp);
// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintable(char32_t cp);

// Removes Unicode white space at both ends.
std::string_view trimUnicodeSpace(std::string_view s);
// Unicode simple lower-case mapping; invalid bytes become U+FFFD.
std::string lowerUnicode(std::string_view s);

// The text between double quotes, with backslash escapes for quotes,
// backslashes, control characters, invalid bytes and unprintable characters.
std::string quoteLiteral(std::string_view s);

}  // namespace mordwyn::decompiler

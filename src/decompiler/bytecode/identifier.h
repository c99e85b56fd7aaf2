// The Luau identifier test, on text and on byte strings.
//
// Reserved words are not rejected by the plain tests; `isIdentifier` adds
// the reserved-word check for callers that need a usable name.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace mordwyn::decompiler::bytecode {

namespace identifier_detail {
// Asked of nearly every byte the text passes scan: one load instead of four
// range tests.
inline constexpr auto kIdentChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[static_cast<std::size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return table;
}();
}  // namespace identifier_detail

// An ASCII letter, an ASCII digit or '_'.
constexpr bool isIdentChar(unsigned char c) { return identifier_detail::kIdentChars[c]; }

// Not empty, first byte an ASCII letter or '_', every further byte an
// identifier character. Bytes 0x80 and above never belong to a name.
bool isIdentBytes(std::string_view bytes);
inline bool isIdentString(std::string_view text) { return isIdentBytes(text); }

// One of the 22 reserved words of Luau.
bool isLuauKeyword(std::string_view word);

// A usable Luau name: an identifier that is not a reserved word.
bool isIdentifier(std::string_view bytes);

}  // namespace mordwyn::decompiler::bytecode

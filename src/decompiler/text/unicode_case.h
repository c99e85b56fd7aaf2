// Upper-case letters and their lower-case forms, for names read as Unicode
// characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mordwyn::decompiler {

// A letter of general category Lu.
bool isUpperRune(char32_t c);
// The simple lower-case mapping of an upper-case letter; other characters unchanged.
char32_t toLowerRune(char32_t c);

// The UTF-8 character at byte `at` (< text.size()): its code point and byte width. Invalid bytes decode
// one at a time with `valid` false.
struct DecodedRune {
  char32_t rune = 0;
  std::size_t width = 1;
  bool valid = false;
};
DecodedRune decodeRune(std::string_view text, std::size_t at);
void appendRune(std::string& out, char32_t c);

}  // namespace mordwyn::decompiler

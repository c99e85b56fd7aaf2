// White space as the text passes understand it: the ASCII blanks and control
// blanks plus the Unicode space characters, read from UTF-8.
#pragma once

#include <string_view>

namespace mordwyn::decompiler {

// Tab, line feed, vertical tab, form feed, carriage return, space, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool isWhiteSpaceRune(char32_t c);

// The text without leading and trailing white space. Bytes that are not valid
// UTF-8 are never white space, so trimming stops at them.
std::string_view trimWhiteSpace(std::string_view text);
std::string_view trimLeftWhiteSpace(std::string_view text);
std::string_view trimRightWhiteSpace(std::string_view text);

}  // namespace mordwyn::decompiler

// The Unicode character classes that names, options and emitted lines need:
// white space, upper-case letters, the simple lower-case mapping and
// printable characters. Texts are read as UTF-8; the classes of characters
// above ASCII come from utf8proc's character database.
#pragma once

#include <string>
#include <string_view>

namespace mordwyn {

// Tab, line feed, vertical tab, form feed, carriage return, space, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool isWhiteSpace(char32_t c);

// The text without leading and/or trailing white space. Bytes that are not
// valid UTF-8 are never white space, so trimming stops at them.
std::string_view trimWhiteSpace(std::string_view text);
std::string_view trimLeftWhiteSpace(std::string_view text);
std::string_view trimRightWhiteSpace(std::string_view text);

// A letter of general category Lu. Some have no lower-case form, and some
// characters that are not Lu (title-case letters, Roman numerals, circled
// letters) do have one.
bool isUpperCase(char32_t c);
// The simple lower-case mapping; characters without one are unchanged.
char32_t simpleLower(char32_t c);
// The text with every character mapped by simpleLower; invalid bytes become U+FFFD.
std::string lowerUnicode(std::string_view text);

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintable(char32_t c);

}  // namespace mordwyn

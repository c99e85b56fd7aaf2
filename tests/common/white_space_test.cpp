#include "common/unicode.h"

#include <gtest/gtest.h>

#include <string>

#include "common/utf8.h"

namespace mordwyn {
namespace {

std::string utf8(char32_t c) {
  std::string s;
  appendUtf8(s, c);
  return s;
}

// The exact set: every code point below U+3001 is tested, so a character
// added to or missing from the set fails here.
TEST(WhiteSpace, SetIsExactlyTheUnicodeWhiteSpace) {
  const char32_t expected[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2001,
                               0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                               0x2029, 0x202F, 0x205F, 0x3000};
  std::u32string got;
  for (char32_t c = 0; c <= 0x3001; ++c)
    if (isWhiteSpace(c)) got += c;
  EXPECT_EQ(got, std::u32string(std::begin(expected), std::end(expected)));
  // Look-alikes that are not white space.
  for (char32_t c : {char32_t(0x00), char32_t(0x1C), char32_t(0x180E), char32_t(0x200B), char32_t(0xFEFF)})
    EXPECT_FALSE(isWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(WhiteSpace, TrimsEveryMemberFromBothEnds) {
  for (char32_t c = 0; c <= 0x3001; ++c) {
    if (!isWhiteSpace(c)) continue;
    const std::string s = utf8(c);
    EXPECT_EQ(trimWhiteSpace(s + "x" + s + "y" + s + s), "x" + s + "y") << std::hex << static_cast<unsigned>(c);
  }
}

TEST(WhiteSpace, TrimStopsAtOtherBytes) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {std::string("--\0 ", 4), std::string("--\0", 3)},  // NUL is not white space
      {"\xC2 a", "\xC2 a"},                                // a stray lead byte stops the trim
      {"a \xE2\x80", "a \xE2\x80"},                        // a cut-off U+2000
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},            // U+200B zero-width space is kept
      {"\xC2\xA0\xC2\xA0z\xE3\x80\x80", "z"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimWhiteSpace(c.in), c.want);
}

}  // namespace
}  // namespace mordwyn

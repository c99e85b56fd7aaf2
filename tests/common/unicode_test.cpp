#include "common/unicode.h"

#include <gtest/gtest.h>

namespace mordwyn {
namespace {

TEST(UnicodeText, LowerCaseAndTrim) {
  EXPECT_EQ(lowerUnicode("RoBLOX \u00c0\u0130\u0391\u0414\u212a\u1e9e\U00010400"),
            "roblox \u00e0i\u03b1\u0434k\u00df\U00010428");
  EXPECT_EQ(lowerUnicode("a\xffz"), "a\ufffdz");
  EXPECT_EQ(simpleLower(0x0101), 0x0101u);  // already lower inside an alternating block
  EXPECT_EQ(simpleLower(0x0100), 0x0101u);
  EXPECT_EQ(trimWhiteSpace(" \t\u0085\u2000x y\u200a\u205f"), "x y");
  EXPECT_EQ(trimWhiteSpace("\u200bx\u200b"), "\u200bx\u200b");
  EXPECT_EQ(trimWhiteSpace("x\xa0"), "x\xa0");  // a lone byte is not a space
  EXPECT_EQ(trimWhiteSpace("   "), "");
}

// Upper case is general category Lu; the lower-case mapping covers more.
TEST(UnicodeText, UpperCaseLettersAndLowerCaseMapping) {
  struct Case {
    char32_t c;
    bool upper;
    char32_t lower;
  };
  const Case cases[] = {
      {'A', true, 'a'},       {'z', false, 'z'},         {'_', false, '_'},
      {0xC0, true, 0xE0},     {0xD7, false, 0xD7},       // multiplication sign between capitals
      {0x0100, true, 0x0101}, {0x0101, false, 0x0101},   // alternating block
      {0x0130, true, 'i'},    {0x212A, true, 'k'},       {0x1E9E, true, 0xDF},
      {0x10400, true, 0x10428},
      {0x01C5, false, 0x01C6},  // title case: not upper, still lowered
      {0x2160, false, 0x2170},  // Roman numeral
      {0x24B6, false, 0x24D0},  // circled letter
      {0x2102, true, 0x2102},   // double-struck C: upper without a lower-case form
      {0x1D400, true, 0x1D400},
      {0x03D2, true, 0x03D2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(isUpperCase(c.c), c.upper);
    EXPECT_EQ(simpleLower(c.c), c.lower);
  }
}

TEST(UnicodeText, TrimsOneSideOnly) {
  EXPECT_EQ(trimLeftWhiteSpace("\u3000 a \u00a0"), "a \u00a0");
  EXPECT_EQ(trimRightWhiteSpace("\u3000 a \u00a0"), "\u3000 a");
  EXPECT_EQ(trimRightWhiteSpace("a\xE2\x80"), "a\xE2\x80");  // a cut-off U+2000 is not a space
  EXPECT_EQ(trimLeftWhiteSpace("\x80 a"), "\x80 a");
}

TEST(UnicodeText, Printable) {
  for (char32_t c : {char32_t(' '), char32_t('~'), char32_t(0xE9), char32_t(0x4E16), char32_t(0xFFFD),
                     char32_t(0x1F600), char32_t(0x1FA77)})  // the last: new in Unicode 15
    EXPECT_TRUE(isPrintable(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : {char32_t(0x1F), char32_t(0x7F), char32_t(0x85), char32_t(0xA0), char32_t(0x200B),
                     char32_t(0x0378), char32_t(0xE000), char32_t(0xE0001), char32_t(0x110000)})
    EXPECT_FALSE(isPrintable(c)) << std::hex << static_cast<unsigned>(c);
}

}  // namespace
}  // namespace mordwyn

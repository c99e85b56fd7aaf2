/*
 * Checks the UTF-8 helpers at the edges of each encoded length and on malformed input. Single
 * runes are decoded and, when valid, encoded again to the same bytes. Whole strings are then
 * repaired, and the validity check has to agree with whether the repair changed anything.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "common/error.h"

namespace mordwyn {
namespace {

TEST(Utf8, DecodesValidAndRejectsInvalidOneByteAtATime) {
  struct Case {
    std::string in;
    char32_t rune;
    std::size_t width;
    // Needed beside rune, because a correctly encoded U+FFFD gives the same rune as a rejected
    // byte; only the flag and the width of 3 against 1 differ.
    bool valid;
  };
  const Case cases[] = {
      {std::string("\0", 1), 0, 1, true},
      {"A", 'A', 1, true},
      {"\xC2\x80", 0x80, 2, true},
      {"\xDF\xBF", 0x7FF, 2, true},
      {"\xE0\xA0\x80", 0x800, 3, true},
      {"\xED\x9F\xBF", 0xD7FF, 3, true},
      {"\xEF\xBF\xBD", 0xFFFD, 3, true},
      {"\xF0\x90\x80\x80", 0x10000, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\x80", 0xFFFD, 1, false},              // stray continuation byte
      {"\xC0\xAF", 0xFFFD, 1, false},          // overlong two-byte form
      {"\xE0\x9F\xBF", 0xFFFD, 1, false},      // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", 0xFFFD, 1, false},  // overlong four-byte form
      {"\xED\xA0\x80", 0xFFFD, 1, false},      // encoded surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1, false},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", 0xFFFD, 1, false},
      {"\xFF", 0xFFFD, 1, false},
      {"\xE2\x82", 0xFFFD, 1, false},          // cut off
      {"\xE2\x82x", 0xFFFD, 1, false},         // bad continuation
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const DecodedRune r = decodeUtf8(c.in, 0);
    EXPECT_EQ(r.rune, c.rune);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.valid, c.valid);
    // A rejected byte cannot make the round trip: its U+FFFD would be encoded as EF BF BD.
    if (c.valid) {
      std::string back;
      appendUtf8(back, r.rune);
      EXPECT_EQ(back, c.in);
    }
  }
  // Decoding starts at the given byte and never reads past the end.
  EXPECT_EQ(decodeUtf8("a\xC3\xA9", 1).rune, 0xE9u);
  // The view ends after C3 although A9 follows in memory, so a decoder that looked past the view
  // would wrongly report a valid rune.
  EXPECT_FALSE(decodeUtf8(std::string_view("\xC3\xA9", 1), 0).valid);
  // An offset equal to the size has no byte to decode and counts as a caller's fault, not as
  // invalid text.
  EXPECT_THROW(decodeUtf8("abc", 3), InternalFault);
}

TEST(Utf8, ReplacesEachInvalidByteAndTellsValidText) {
  // Replacement goes by byte, not by sequence: the cut-off E2 82 yields two U+FFFD.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain \xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xF0\x9F\x98\x80"},
      {"x\xFF\xFEy", "x\xEF\xBF\xBD\xEF\xBF\xBDy"},
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      // Past and within runs of eight ASCII bytes.
      {"0123456789abcdef\xC3\xA9", "0123456789abcdef\xC3\xA9"},
      {"0123456789abcdef\xC3", "0123456789abcdef\xEF\xBF\xBD"},
      {"01234567\x80" "89abcdefgh", "01234567\xEF\xBF\xBD" "89abcdefgh"},
      {"0123\xE2\x82\xAC" "456789abcdef", "0123\xE2\x82\xAC" "456789abcdef"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(replaceInvalidUtf8Bytes(in), want) << in;
    // Comparing with the input is enough, as each replaced byte grows to three and so changes the
    // string.
    EXPECT_EQ(isValidUtf8(in), in == want) << in;
  }
}

}  // namespace
}  // namespace mordwyn

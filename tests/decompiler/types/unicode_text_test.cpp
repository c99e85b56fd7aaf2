#include "decompiler/types/unicode_text.h"

#include <gtest/gtest.h>

namespace mordwyn::decompiler {
namespace {

TEST(QuoteLiteral, EscapesAsTheMessagesShowThem) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\x00\\x01\\x1f\\x7f\""},
      {"caf\u00e9 \u4e16\U0001F600", "\"caf\u00e9 \u4e16\U0001F600\""},  // printable, copied
      {"\u00a0\u200b\u2028\ufeff", "\"\\u00a0\\u200b\\u2028\\ufeff\""},
      {"\u0378", "\"\\u0378\""},                   // unassigned
      {"\U000E0001", "\"\\U000e0001\""},           // format character above U+FFFF
      {"\xff\xc3", "\"\\xff\\xc3\""},              // invalid and truncated
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},     // encoded surrogate
      {"\xc0\xaf", "\"\\xc0\\xaf\""},              // overlong
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},        // U+FFFD itself is printable
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(want);
    EXPECT_EQ(quoteLiteral(in), want);
  }
}

TEST(UnicodeText, LowerCaseAndTrim) {
  EXPECT_EQ(lowerUnicode("RoBLOX \u00c0\u0130\u0391\u0414\u212a\u1e9e\U00010400"),
            "roblox \u00e0i\u03b1\u0434k\u00df\U00010428");
  EXPECT_EQ(lowerUnicode("a\xffz"), "a\ufffdz");
  EXPECT_EQ(simpleLower(0x0101), 0x0101u);  // already lower inside an alternating block
  EXPECT_EQ(simpleLower(0x0100), 0x0101u);
  EXPECT_EQ(trimUnicodeSpace(" \t\u0085\u2000x y\u200a\u205f"), "x y");
  EXPECT_EQ(trimUnicodeSpace("\u200bx\u200b"), "\u200bx\u200b");
  EXPECT_EQ(trimUnicodeSpace("x\xa0"), "x\xa0");  // a lone byte is not a space
  EXPECT_EQ(trimUnicodeSpace("   "), "");
}

}  // namespace
}  // namespace mordwyn::decompiler

/*
 * Checks from a table of inputs and expected texts that quoteLiteral escapes control, unprintable
 * and invalid bytes and copies printable text unchanged.
 */
#include "common/message_quoting.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace mordwyn {
namespace {

TEST(QuoteLiteral, EscapesAsTheMessagesShowThem) {
  // The control-character input passes its length of 4 because it begins with NUL, which would
  // otherwise end the string at once and test an empty one.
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
    // Traces the expected text, since the raw input may hold control or invalid bytes.
    SCOPED_TRACE(want);
    EXPECT_EQ(quoteLiteral(in), want);
  }
}

}  // namespace
}  // namespace mordwyn

/*
 * Compares the JSON text of marshalStats with whole expected strings, so key order, the lack of
 * spaces and each escape are part of the contract. Both tests go through one helper that reports
 * an error result as a test failure before the text is compared.
 */
#include "core/stats_json.h"

#include <gtest/gtest.h>

namespace mordwyn::core {
namespace {

using reconstruction::DecompileFailure;

// The list comes first so that the counts can default to 0; marshalStats takes it last.
std::string marshal(const std::vector<DecompileFailure>& failures, std::int64_t fallback = 0,
                    std::int64_t removed = 0, std::int64_t decompiled = 0) {
  auto json = marshalStats(fallback, removed, decompiled, failures);
  EXPECT_TRUE(json.ok());
  return json.ok() ? *json : "";
}

TEST(MarshalStats, CompactFixedOrderAndEmptyList) {
  EXPECT_EQ(marshal({}, 3, 1, 3),
            R"({"decompiledCount":3,"fallbackCount":3,"removedBytecodeProperties":1,"decompileFailures":[]})");
  EXPECT_EQ(marshal({{4294967295u, 12, "Bad"}, {0, 0, ""}}, 7, 2, 5),
            R"({"decompiledCount":5,"fallbackCount":7,"removedBytecodeProperties":2,"decompileFailures":[)"
            R"({"classId":4294967295,"instanceIndex":12,"reason":"Bad"},{"classId":0,"instanceIndex":0,"reason":""}]})");
}

TEST(MarshalStats, StringEscapesByteForByte) {
  // The control-byte case gives its length, 4, because a string made from the bare literal would
  // end at the leading zero byte. U+2027 and U+202A sit just outside the escaped pair and stay
  // raw.
  const std::pair<std::string, std::string> cases[] = {
      {"q\" b\\ /", R"(q\" b\\ /)"},
      {"\b\f\n\r\t", R"(\b\f\n\r\t)"},
      {std::string("\x00\x01\x1f\x7f", 4), "\\u0000\\u0001\\u001f\x7f"},
      {"<a> & </script>", R"(\u003ca\u003e \u0026 \u003c/script\u003e)"},
      {"\u2028\u2029\u2027\u202a", "\\u2028\\u2029\u2027\u202a"},
      {"caf\u00e9 \U0001F600", "caf\u00e9 \U0001F600"},
      // Every byte that is not valid UTF-8 becomes one U+FFFD.
      {"a\xffz", "a\ufffdz"},
      {"\xe2\x82" "A", "\ufffd\ufffdA"},
      {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"},
      {"end\xc3", "end\ufffd"},
  };
  for (const auto& [reason, escaped] : cases) {
    SCOPED_TRACE(escaped);
    EXPECT_EQ(marshal({{1, 2, reason}}),
              R"({"decompiledCount":0,"fallbackCount":0,"removedBytecodeProperties":0,"decompileFailures":[)"
              R"({"classId":1,"instanceIndex":2,"reason":")" + escaped + R"("}]})");
  }
}

}  // namespace
}  // namespace mordwyn::core

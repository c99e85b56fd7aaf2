#include "decompiler/bytecode/line_info.h"

#include <gtest/gtest.h>

#include "bytecode_builder.h"

namespace mordwyn::decompiler {
namespace {

using testing::bytes;
using testing::lineInfo;

TEST(ReadLineInfo, Cases) {
  struct Case {
    const char* name;
    std::string data;
    std::size_t codeWords;
    bool ok;
    std::vector<std::int64_t> lines;
    std::size_t endOffset;
  };
  const std::string example = lineInfo(1, {10, 1, 255, 2, 0}, {100, 3, -2});
  const Case cases[] = {
      // Offsets wrap at 256 (10, 11, 10, 12, 12); bases add up to 100, 103, 101.
      {"gaps of two words", example, 5, true, {110, 111, 113, 115, 113}, example.size()},
      {"flag 0", bytes({0, 9, 9}), 5, true, {}, 1},
      {"no code", bytes({1, 3, 9}), 0, true, {}, 2},
      {"gap exponent 30", lineInfo(30, {5, 1}, {7}), 2, true, {12, 13}, 8},
      {"gap exponent 31", lineInfo(31, {5}, {7}), 1, false, {}, 2},
      {"no flag", "", 1, false, {}, 0},
      {"no gap exponent", bytes({1}), 1, false, {}, 1},
      {"deltas cut", bytes({1, 0, 4}), 2, false, {}, 2},
      {"bases cut", lineInfo(0, {1, 1}, {5}), 2, false, {}, 4},
      {"bases wrap at 32 bits", lineInfo(0, {0, 0}, {0x7FFFFFFF, 1}), 2, true, {0x7FFFFFFF, -0x80000000LL}, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r(c.data);
    const LineInfoResult result = readLineInfo(r, c.codeWords);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.lines, c.lines);
    EXPECT_EQ(r.Offset(), c.endOffset);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler

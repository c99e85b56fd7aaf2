/*
 * Feeds hand-built line tables to readLineInfo and checks both the decoded lines and the reader's
 * final offset. Each case goes through a fresh Reader, and a result of nullopt stands for
 * malformed data.
 */
#include "decompiler/bytecode/line_info.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "bytecode_builder.h"

namespace mordwyn::decompiler::bytecode {
namespace {

using testing::bytes;
using testing::lineInfo;
using Lines = std::vector<std::int64_t>;

TEST(ReadLineInfo, Cases) {
  struct Case {
    const char* name;
    std::string data;
    std::size_t codeWords;
    std::optional<Lines> lines;  // none: malformed
    std::size_t endOffset;
  };
  const std::string example = lineInfo(1, {10, 1, 255, 2, 0}, {100, 3, -2});
  const Case cases[] = {
      // Offsets wrap at 256 (10, 11, 10, 12, 12); bases add up to 100, 103, 101.
      {"gaps of two words", example, 5, Lines{110, 111, 113, 115, 113}, example.size()},
      {"flag 0", bytes({0, 9, 9}), 5, Lines{}, 1},
      {"no code", bytes({1, 3, 9}), 0, Lines{}, 2},
      {"gap exponent 30", lineInfo(30, {5, 1}, {7}), 2, Lines{12, 13}, 8},
      {"gap exponent 31", lineInfo(31, {5}, {7}), 1, std::nullopt, 2},
      {"no flag", "", 1, std::nullopt, 0},
      {"no gap exponent", bytes({1}), 1, std::nullopt, 1},
      {"deltas cut", bytes({1, 0, 4}), 2, std::nullopt, 2},
      {"bases cut", lineInfo(0, {1, 1}, {5}), 2, std::nullopt, 4},
      {"bases wrap at 32 bits", lineInfo(0, {0, 0}, {0x7FFFFFFF, 1}), 2, Lines{0x7FFFFFFF, -0x80000000LL}, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r(c.data);
    EXPECT_EQ(readLineInfo(r, c.codeWords), c.lines);
    // The offset is checked for malformed data too. In "bases cut" two 4-byte bases are needed but
    // only one is present, and the reader stays at 4, after the flag, exponent and two deltas: a
    // block that is too short is not partly consumed.
    EXPECT_EQ(r.offset(), c.endOffset);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::bytecode

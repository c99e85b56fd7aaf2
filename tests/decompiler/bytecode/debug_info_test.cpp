/*
 * Checks that readDebugInfo turns damaged input into missing names and not into an error, since it
 * returns a plain DebugInfo. A complete encoding is read first; the cut ones then check how much
 * survives and where the reader stands afterwards, the point from which the next read goes on.
 */
#include "decompiler/bytecode/debug_info.h"

#include <gtest/gtest.h>

#include "bytecode_builder.h"

namespace mordwyn::decompiler::bytecode {
namespace {

using testing::byte;
using testing::bytes;
using testing::debugInfo;
using testing::varint;

// Name indices are one-based, so 3 is "up"; 0 and 9 both give an empty name.
const StringTable kDebugStrings = {"a", "b", "up"};

TEST(ReadDebugInfo, LocalsAndUpvalueNames) {
  const std::string data = debugInfo({{1, 0, 5, 0}, {2, 1, 300, 255}, {0, 2, 3, 1}, {9, 2, 3, 2}}, {3, 0});
  Reader r(data);
  const DebugInfo d = readDebugInfo(r, kDebugStrings);
  ASSERT_EQ(d.locVars.size(), 4u);
  EXPECT_EQ(d.locVars[0].name, "a");
  EXPECT_EQ(d.locVars[1].name, "b");
  EXPECT_EQ(d.locVars[1].startPC, 1);
  EXPECT_EQ(d.locVars[1].endPC, 300);
  EXPECT_EQ(d.locVars[1].reg, 255);
  EXPECT_EQ(d.locVars[2].name, "");  // index 0
  EXPECT_EQ(d.locVars[3].name, "");  // index above the strings
  EXPECT_EQ(d.upvalueNames, (std::vector<std::string>{"up", ""}));
  EXPECT_EQ(r.offset(), data.size());
}

TEST(ReadDebugInfo, DegradesAndStopsWhereReadingStopped) {
  struct Case {
    const char* name;
    std::string data;
    std::size_t locals;
    std::size_t upvalueNames;
    std::size_t endOffset;
  };
  // Five bytes a local, so that a cut third one still passes the count bound.
  const std::string twoLocals = byte(1) + varint(3) + varint(1) + varint(0) + varint(300) + byte(0) + varint(2) +
                                varint(0) + varint(300) + byte(1);
  // Locals survive damage in the upvalue names, but a partial list is dropped whole. In the case
  // with cut names, 6 bytes hold the presence byte, the local count and one local; the count 2 and
  // name 3 follow, then 0x80 promises another varint byte that isn't there. The reader has moved
  // to 9 and no upvalue name is kept.
  const Case cases[] = {
      {"nothing", "", 0, 0, 0},
      {"absent", bytes({0, 1, 1}), 0, 0, 1},
      {"local count above the bytes left", bytes({1, 2, 1, 0, 1, 0}), 0, 0, 2},
      // The third local is cut: every local is dropped.
      {"third local cut", twoLocals + varint(1) + varint(0), 0, 0, twoLocals.size() + 2},
      {"no upvalue count", debugInfo({{1, 0, 1, 0}}, {}).substr(0, 6), 1, 0, 6},
      {"upvalue names cut", debugInfo({{1, 0, 1, 0}}, {}).substr(0, 6) + bytes({2, 3, 0x80}), 1, 0, 9},
      {"upvalue count above the bytes left", debugInfo({{1, 0, 1, 0}}, {}).substr(0, 6) + bytes({3, 3, 3}), 1, 0, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r(c.data);
    const DebugInfo d = readDebugInfo(r, kDebugStrings);
    EXPECT_EQ(d.locVars.size(), c.locals);
    EXPECT_EQ(d.upvalueNames.size(), c.upvalueNames);
    EXPECT_EQ(r.offset(), c.endOffset);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::bytecode

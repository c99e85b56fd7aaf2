/*
 * Exercises the Reader, the cursor that takes raw bytes, little-endian words, varints and checked
 * counts from a block of bytecode. Calls on one Reader share its offset, so the tests check the
 * offset as well as the value, after failures too. Truncation messages carry that offset, which is
 * why an unexpected move would also change error texts elsewhere.
 */
#include "decompiler/bytecode/reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bytecode_builder.h"

namespace mordwyn::decompiler::bytecode {
namespace {

using testing::bytes;

TEST(Reader, ReadGivesViewsAndFailsWithoutMoving) {
  const std::string data = "abcdef";
  Reader r(data);
  auto first = r.read(2);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, "ab");
  EXPECT_EQ(first->data(), data.data());  // a view, not a copy
  EXPECT_EQ(r.offset(), 2u);

  // Four bytes remain, so 5 is the smallest length that is too long. A negative length must be
  // refused too, not turned into a huge unsigned one. Neither attempt may move the offset.
  for (const std::int64_t n : {5, -1}) {
    auto bad = r.read(n);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "Truncated Luau bytecode at byte 2");
    EXPECT_EQ(bad.error().kind, ErrorKind::Decompile);
    EXPECT_EQ(r.offset(), 2u);
  }
  auto rest = r.read(4);
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ(*rest, "cdef");
  // Reading nothing succeeds even at the very end, where asking for one byte fails.
  EXPECT_TRUE(r.read(0).ok());
  EXPECT_EQ(r.byte().error().message, "Truncated Luau bytecode at byte 6");
}

TEST(Reader, ByteAndUint32AreLittleEndian) {
  const std::string data = bytes({0x7F, 0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB});
  Reader r(data);
  EXPECT_EQ(*r.byte(), 0x7F);
  EXPECT_EQ(*r.uint32(), 0x12345678u);
  // Two bytes are left where four are needed, so the offset stays at 5.
  auto bad = r.uint32();
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "Truncated Luau bytecode at byte 5");
  EXPECT_EQ(r.offset(), 5u);
}

TEST(Reader, Varint) {
  struct Case {
    std::string in;
    std::optional<std::int64_t> value;
    std::string error;
    // Checked on failure as well: unlike read(), a failing varint leaves the offset after the
    // bytes it has consumed.
    std::size_t endOffset;
  };
  // Each byte adds seven bits, lowest first: 0xAC, 0x02 is 44 + 2 * 128 = 300, and the 0x55 after
  // it stays unread. The fifth byte starts at bit 28, so just its low four bits fit. 0x10 would
  // set bit 32, and 0x8F asks for a sixth byte; both fail at offset 5.
  const Case cases[] = {
      {bytes({0x00}), 0, "", 1},
      {bytes({0x7F}), 127, "", 1},
      {bytes({0x80, 0x01}), 128, "", 2},
      {bytes({0xAC, 0x02, 0x55}), 300, "", 2},
      // Five bytes whose last is 0x0F: a full 32-bit value, the top four bits set.
      {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), 0xFFFFFFFFLL, "", 5},
      {bytes({0x80, 0x80, 0x80, 0x80, 0x08}), 0x80000000LL, "", 5},
      {bytes({0x80, 0x80, 0x80, 0x80, 0x10}), std::nullopt, "Luau varint exceeds 32 bits", 5},
      {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x8F}), std::nullopt, "Luau varint exceeds 32 bits", 5},
      {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00}), std::nullopt, "Luau varint exceeds 32 bits", 5},
      {"", std::nullopt, "Truncated Luau bytecode at byte 0", 0},
      {bytes({0x80, 0x80}), std::nullopt, "Truncated Luau bytecode at byte 2", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    Reader r(c.in);
    auto v = r.varint();
    if (c.value) {
      ASSERT_TRUE(v.ok()) << v.error().message;
      EXPECT_EQ(*v, *c.value);
    } else {
      ASSERT_FALSE(v.ok());
      EXPECT_EQ(v.error().message, c.error);
    }
    EXPECT_EQ(r.offset(), c.endOffset);
  }
}

TEST(Reader, CountIsBoundedByRemainingBytes) {
  struct Case {
    unsigned count;
    std::size_t following;  // bytes after the count
    std::int64_t elementSize;
    bool ok;
  };
  // A count passes when count times element size fits in the bytes after it: three elements of
  // size 2 fit in 7 bytes, four do not. Size 0 is treated as 1, so a count cannot be unlimited.
  // The count 200 itself takes two bytes, which are not part of the 200 that follow.
  const Case cases[] = {
      {3, 3, 1, true},  {4, 3, 1, false}, {3, 3, 0, true},   {4, 3, 0, false},
      {2, 8, 4, true},  {2, 7, 4, false}, {0, 0, 4, true},   {1, 0, 1, false},
      {3, 7, 2, true},  {4, 7, 2, false}, {200, 199, 1, false}, {200, 200, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " of size " << c.elementSize << " in " << c.following);
    const std::string data = testing::varint(c.count) + std::string(c.following, '\0');
    Reader r(data);
    auto n = r.count(c.elementSize);
    ASSERT_EQ(n.ok(), c.ok);
    if (c.ok)
      EXPECT_EQ(*n, c.count);
    else
      EXPECT_EQ(n.error().message, "Luau count exceeds remaining bytecode");
  }
  // A count that is not even a varint fails with the varint's error.
  Reader r(std::string_view(""));
  EXPECT_EQ(r.count(1).error().message, "Truncated Luau bytecode at byte 0");
}

}  // namespace
}  // namespace mordwyn::decompiler::bytecode

/*
 * Feeds encoded constants to readConstant and checks the variant alternative and value that come
 * back. Valid input goes through a helper that also demands that the reader stops exactly at the
 * end of the data; bad input is checked for its exact message and error kind. Both tests resolve
 * string indices against the same two-entry table.
 */
#include "decompiler/bytecode/constants.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bytecode_builder.h"

namespace mordwyn::decompiler::bytecode {
namespace {

using testing::byte;
using testing::bytes;
namespace k = testing::k;

// Indices are one-based: 1 gives "first", 2 the two raw bytes, while 0 and 3 are refused. The
// explicit length keeps the second entry from ending at its zero byte.
const StringTable kStrings = {"first", std::string_view("\0\xff", 2)};

Constant readOk(const std::string& data) {
  Reader r(data);
  auto c = readConstant(r, kStrings);
  if (!c.ok()) {
    ADD_FAILURE() << c.error().message;
    // The failure is already recorded; a caller that then asks for another alternative gets
    // std::bad_variant_access from std::get, which ends its test.
    return NilConstant{};
  }
  EXPECT_EQ(r.offset(), data.size()) << "the whole constant is consumed";
  return *c;
}

TEST(ReadConstant, EveryTag) {
  EXPECT_TRUE(std::holds_alternative<NilConstant>(readOk(k::nil())));
  EXPECT_FALSE(std::get<BoolConstant>(readOk(k::boolean(0))).value);
  EXPECT_TRUE(std::get<BoolConstant>(readOk(k::boolean(1))).value);
  EXPECT_EQ(std::get<NumberConstant>(readOk(k::number(-0.125))).value, -0.125);
  EXPECT_TRUE(std::isnan(std::get<NumberConstant>(readOk(k::number(NAN))).value));
  EXPECT_EQ(std::get<StringConstant>(readOk(k::string(1))).value, "first");
  EXPECT_EQ(std::get<StringConstant>(readOk(k::string(2))).value, std::string_view("\0\xff", 2));
  EXPECT_EQ(std::get<ImportConstant>(readOk(k::import(0xC0100002))).path, 0xC0100002u);
  EXPECT_EQ(std::get<ClosureConstant>(readOk(k::closure(300))).proto, 300);

  const auto keys = std::get<TableConstant>(readOk(k::tableKeys({3, 200}))).entries;
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].key, 3);
  EXPECT_EQ(keys[0].value, -1);
  EXPECT_EQ(keys[1].key, 200);
  EXPECT_EQ(keys[1].value, -1);

  // A value index of FF FF FF FF is -1, the same as a key-only entry.
  const auto valued = std::get<TableConstant>(readOk(k::tableWithValues({{1, -1}, {2, 7}}))).entries;
  ASSERT_EQ(valued.size(), 2u);
  EXPECT_EQ(valued[0].key, 1);
  EXPECT_EQ(valued[0].value, -1);
  EXPECT_EQ(valued[1].value, 7);
  EXPECT_TRUE(std::get<TableConstant>(readOk(k::tableKeys({}))).entries.empty());

  const auto floats = std::get<VectorConstant>(readOk(k::vectorFloats(1.5f, -2.0f, 0.0f, 0.0f))).components;
  EXPECT_EQ(floats, (std::array<double, 4>{1.5, -2, 0, 0}));
  // 0.1f widened to double is about 0.10000000149, so the expected value is the widened float and
  // not 0.1.
  const auto narrowed = std::get<VectorConstant>(readOk(k::vectorFloats(0.1f, 0, 0, 0))).components;
  EXPECT_EQ(narrowed[0], static_cast<double>(0.1f));
  const auto doubles = std::get<VectorConstant>(readOk(k::vectorDoubles(0.1, 2, -3, 4))).components;
  EXPECT_EQ(doubles, (std::array<double, 4>{0.1, 2, -3, 4}));
}

TEST(ReadConstant, Failures) {
  struct Case {
    std::string data;
    std::string message;
  };
  // A truncation message names where the unreadable item starts, not where the data ends. Sixteen
  // bytes of a float vector are the tag and 15 of 16 component bytes, yet the offset is 1 and not
  // 13, where the fourth float begins: the components are checked as one block. In the cut table,
  // tag, count and key take bytes 0 to 2, so the value index fails at 3.
  const Case cases[] = {
      {"", "Truncated Luau bytecode at byte 0"},
      {k::boolean(2), "Invalid boolean constant"},
      {byte(1), "Truncated Luau bytecode at byte 1"},
      {k::string(0), "Invalid string constant index"},
      {k::string(3), "Invalid string constant index"},
      {k::string(0xFFFFFFFFu), "Invalid string constant index"},
      {k::number(1).substr(0, 8), "Truncated Luau bytecode at byte 1"},
      {k::import(1).substr(0, 3), "Truncated Luau bytecode at byte 1"},
      {k::vectorFloats(1, 2, 3, 4).substr(0, 16), "Truncated Luau bytecode at byte 1"},
      {k::vectorDoubles(1, 2, 3, 4).substr(0, 32), "Truncated Luau bytecode at byte 1"},
      {bytes({5, 3, 1, 2}), "Luau count exceeds remaining bytecode"},
      {bytes({8, 1, 1, 0xFF, 0xFF}), "Truncated Luau bytecode at byte 3"},
      {bytes({9, 0, 1}), "Unsupported Luau constant tag 9"},
      {bytes({10}), "Unsupported Luau constant tag 10"},
      {bytes({12}), "Unsupported Luau constant tag 12"},
      {bytes({255}), "Unsupported Luau constant tag 255"},
  };
  for (const auto& c : cases) {
    Reader r(c.data);
    auto result = readConstant(r, kStrings);
    ASSERT_FALSE(result.ok()) << c.message;
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().kind, ErrorKind::Decompile);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::bytecode

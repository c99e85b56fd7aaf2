/*
 * Checks how Luau type bytes become annotation text and how a prototype's type blob is split into
 * parameter, upvalue and local types. decodeLuauType() handles a single byte; parseTypeInfo()
 * walks the blob and gives back such texts, while rawParamTypeTags() returns the parameter bytes
 * undecoded. Damaged blobs yield shorter or empty lists instead of errors, and an empty text means
 * that no type can be stated.
 */
#include "decompiler/bytecode/type_info.h"

#include <gtest/gtest.h>

#include "bytecode_builder.h"

namespace mordwyn::decompiler::bytecode {
namespace {

using testing::bytes;
using testing::varint;

TEST(DecodeLuauType, BaseTypesAndOptional) {
  const std::optional<UserdataTypeMap> none;
  struct Case {
    unsigned byte;
    std::string text;
  };
  // Bit 0x80 marks a type as optional and the other seven bits choose it: 0x82 is number with a
  // question mark. The function type is put in parentheses first, since the mark would otherwise
  // apply to its return type.
  const Case cases[] = {
      {0x00, "nil"},
      {0x80, "nil"},  // nil is never made optional
      {0x01, "boolean"},
      {0x02, "number"},
      {0x82, "number?"},
      {0x03, "string"},
      {0x04, "{[any]: any}"},
      {0x84, "{[any]: any}?"},
      {0x05, "(...any) -> ...any"},
      {0x85, "((...any) -> ...any)?"},
      {0x06, "thread"},
      {0x86, "thread?"},
      {0x08, "vector"},
      {0x09, "buffer"},
      {0x89, "buffer?"},
      {0x07, ""},  // untagged userdata
      {0x87, ""},
      {0x0A, ""},
      {0x0F, ""},  // any
      {0x8F, ""},
      {0x3F, ""},
      {0x40, ""},  // tagged userdata without names
      {0x60, ""},
      {0x7F, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeLuauType(static_cast<std::uint8_t>(c.byte), none), c.text) << c.byte;
}

TEST(DecodeLuauType, TaggedUserdata) {
  // The type byte is 64 plus the tag minus one, so 64 is tag 1 and 95 is tag 32. Tag 33 has a name
  // here to show that 96 is refused for its range and not for a missing name.
  const std::optional<UserdataTypeMap> names =
      UserdataTypeMap{{1, "Part"}, {2, "end"}, {3, "my-type"}, {32, "Last"}, {33, "TooFar"}};
  EXPECT_EQ(decodeLuauType(64, names), "Part");
  EXPECT_EQ(decodeLuauType(64 | 0x80, names), "Part?");
  EXPECT_EQ(decodeLuauType(65, names), "");  // a reserved word
  EXPECT_EQ(decodeLuauType(66, names), "");  // not an identifier
  EXPECT_EQ(decodeLuauType(67, names), "");  // no name for tag 4
  EXPECT_EQ(decodeLuauType(95, names), "Last");
  EXPECT_EQ(decodeLuauType(96, names), "");  // tags stop at 32
}

TEST(ParseTypeInfo, FunctionTypeGivesParameterTypes) {
  const std::optional<UserdataTypeMap> none;
  struct Case {
    const char* name;
    std::string blob;
    int parameters;
    std::vector<std::string> params;
  };
  // A blob opens with three numbers: the size of the function type, the upvalue count and the
  // local count. The function type is the byte 5, a parameter count and one byte per parameter.
  // Its stated size must be present, or nothing is decoded; within it, missing parameters become
  // empty texts up to the prototype's own count, and extra ones are dropped. If no parameter has a
  // usable type, the list is empty.
  const Case cases[] = {
      {"empty blob", "", 2, {}},
      {"declared count above the bytes present", bytes({5, 0, 0}) + bytes({5, 3, 0x0F, 0x03, 0x0F}), 3, {"", "string", ""}},
      {"parameter bytes cut short", bytes({3, 0, 0}) + bytes({5, 3, 2}), 3, {"number", "", ""}},
      {"all parameters", bytes({4, 0, 0}) + bytes({5, 2, 2, 3}), 2, {"number", "string"}},
      {"fewer declared than parameters", bytes({3, 0, 0}) + bytes({5, 1, 2}), 3, {"number", "", ""}},
      {"more declared than parameters", bytes({5, 0, 0}) + bytes({5, 3, 2, 3, 1}), 1, {"number"}},
      {"only untyped parameters", bytes({4, 0, 0}) + bytes({5, 2, 0x0F, 0x0F}), 2, {}},
      {"no parameters", bytes({3, 0, 0}) + bytes({5, 1, 2}), 0, {}},
      {"not a function type", bytes({4, 0, 0}) + bytes({4, 2, 2, 3}), 2, {}},
      {"too short", bytes({1, 0, 0}) + bytes({5}), 1, {}},
      {"return types ignored", bytes({6, 0, 0}) + bytes({5, 1, 2, 1, 3, 3}), 1, {"number"}},
      {"function bytes truncated", bytes({6, 0, 0}) + bytes({5, 1, 2}), 1, {}},
      {"bad header", bytes({0x80}), 1, {}},
  };
  for (const auto& c : cases) {
    const TypeInfoLists t = parseTypeInfo(c.blob, c.parameters, none);
    EXPECT_EQ(t.paramTypes, c.params) << c.name;
  }
}

TEST(ParseTypeInfo, UpvalueAndLocalTypes) {
  const std::optional<UserdataTypeMap> names = UserdataTypeMap{{1, "Part"}};
  const std::string fn = bytes({5, 1, 2});
  {
    // An undecodable upvalue keeps its place as an empty text so that the later ones still match
    // their indexes. Byte 0x40 is tag 1, hence "Part".
    const TypeInfoLists t = parseTypeInfo(bytes({3, 3, 0}) + fn + bytes({0x0F, 0x40, 0x83}), 1, names);
    EXPECT_EQ(t.paramTypes, (std::vector<std::string>{"number"}));
    EXPECT_EQ(t.upvalTypes, (std::vector<std::string>{"", "Part", "string?"}));
  }
  {
    // Upvalue types that decode to nothing are dropped; truncated ones leave the parameter types.
    EXPECT_TRUE(parseTypeInfo(bytes({0, 2, 0, 0x0F, 0x0F}), 0, names).upvalTypes.empty());
    // Four upvalues are announced and two bytes follow, so the list is dropped as a whole.
    const TypeInfoLists t = parseTypeInfo(bytes({3, 4, 0}) + fn + bytes({2, 2}), 1, names);
    EXPECT_EQ(t.paramTypes, (std::vector<std::string>{"number"}));
    EXPECT_TRUE(t.upvalTypes.empty());
  }
  {
    // Records: type, register, start, fourth number; undecodable ones are skipped, a cut one stops.
    const std::string locals = bytes({2, 1}) + varint(0) + varint(300) + bytes({0x0F, 2}) + varint(1) + varint(2) +
                               bytes({0x40, 3}) + varint(4) + varint(5) + bytes({3, 4}) + varint(6);
    // The second record has no usable type, yet its register and both numbers must still be
    // consumed to reach the third. The fourth ends after its start value 6 and is left out, so two
    // of the four remain.
    const TypeInfoLists t = parseTypeInfo(bytes({0, 0, 4}) + locals, 0, names);
    ASSERT_EQ(t.localTypes.size(), 2u);
    EXPECT_EQ(t.localTypes[0].type, "number");
    EXPECT_EQ(t.localTypes[0].reg, 1);
    EXPECT_EQ(t.localTypes[0].startPC, 0);
    EXPECT_EQ(t.localTypes[0].endPC, 300);
    EXPECT_EQ(t.localTypes[1].type, "Part");
    EXPECT_EQ(t.localTypes[1].reg, 3);
    EXPECT_EQ(t.localTypes[1].startPC, 4);
    EXPECT_EQ(t.localTypes[1].endPC, 5);
  }
  {
    // A hostile record count just stops at the end of the blob.
    const TypeInfoLists t = parseTypeInfo(bytes({0, 0}) + varint(0xFFFFFFFFu) + bytes({2, 0, 0, 0}), 0, names);
    // One complete four-byte record is kept although the count claims 4294967295.
    EXPECT_EQ(t.localTypes.size(), 1u);
  }
}

// These are the bytes as stored: 0x87 keeps its optional bit, and tag 7 is returned although
// decodeLuauType() has no text for it.
TEST(RawParamTypeTags, ReadsTheFunctionTypeOnly) {
  struct Case {
    const char* what;
    std::string typeInfo;
    int params;
    std::vector<std::uint8_t> want;
  };
  // Unlike paramTypes, the result is not padded: with three parameters and two bytes present it
  // has two entries. The size may itself be a varint of several bytes, as in 0x84, 0x00, which is
  // 4. A size of 6 with four bytes left gives an empty list.
  const Case cases[] = {
      {"two listed, three parameters", bytes({4, 0, 0, 5, 2, 7, 0x87}), 3, {7, 0x87}},
      {"three listed, one parameter", bytes({5, 0, 0, 5, 3, 2, 3, 7}), 1, {2}},
      {"listed beyond the type's bytes", bytes({4, 0, 0, 5, 3, 7, 2}), 3, {7, 2}},
      {"upvalue and local counts follow", bytes({4, 1, 2, 5, 1, 7, 0, 1, 2, 3}), 1, {7}},
      {"a multi-byte size", bytes({0x84, 0x00, 0, 0, 5, 1, 7, 0}), 1, {7}},
      {"no parameters asked for", bytes({4, 0, 0, 5, 2, 7, 7}), 0, {}},
      {"empty blob", "", 2, {}},
      {"size too small", bytes({1, 0, 0, 5}), 1, {}},
      {"size beyond the blob", bytes({6, 0, 0, 5, 2, 7, 7}), 2, {}},
      {"not a function type", bytes({4, 0, 0, 4, 2, 7, 7}), 2, {}},
      {"unreadable size", bytes({0x80}), 1, {}},
      {"unreadable counts", bytes({4, 0x80}), 1, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(rawParamTypeTags(c.typeInfo, c.params), c.want) << c.what;
}

}  // namespace
}  // namespace mordwyn::decompiler::bytecode

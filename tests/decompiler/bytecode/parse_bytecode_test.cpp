/*
 * Feeds complete bytecode containers to parseBytecode() and checks either the exact error text or
 * the decoded fields. Most inputs start as a default ContainerBuilder that build() lets a lambda
 * change before encoding; malformed ones are often spelled out byte by byte. The tests follow the
 * container from version and strings through the prototypes to the main index, then cover what
 * differs between versions, the second attempt after an eight-byte prefix, and who owns the memory
 * behind the string views. Expected messages include byte offsets and depend on which check runs
 * first, so reordering checks in the parser changes results here.
 */
#include "decompiler/bytecode/parse_bytecode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bytecode_builder.h"

namespace mordwyn::decompiler::bytecode {
namespace {

using testing::byte;
using testing::bytes;
using testing::ContainerBuilder;
using testing::ProtoBuilder;
using testing::varint;
namespace k = testing::k;

// Folds success and failure into one string, so a table row needs a single expected value. "ok"
// stands for a successful parse.
std::string outcome(const std::string& data) {
  auto r = parseBytecode(std::string_view(data));
  return r.ok() ? "ok" : r.error().message;
}

// The edit runs before encode(), so lengths and counts are worked out from the changed fields. The
// default container has one prototype and main index 0, which is why lambdas can touch protos[0]
// directly.
std::string build(const std::function<void(ContainerBuilder&)>& edit) {
  ContainerBuilder b;
  edit(b);
  return b.encode();
}

// ADD_FAILURE is used because the ASSERT macros need a function returning void. After a failure
// the caller goes on with an empty Bytecode, so check the size of protos before indexing it.
Bytecode parseOk(const std::string& data) {
  auto r = parseBytecode(std::string_view(data));
  if (!r.ok()) ADD_FAILURE() << r.error().message;
  return r.ok() ? std::move(r).value() : Bytecode{};
}

TEST(ParseBytecode, ContainerRulesAndMessages) {
  struct Case {
    const char* name;
    std::string data;
    std::string expected;
  };
  // A count is compared with the bytes left as soon as it is read. Five code words need 20 bytes,
  // so with 19 left this message appears, not a truncation error partway through the words.
  const std::string huge = "Luau count exceeds remaining bytecode";
  // One message covers several header rules: parameters may not exceed the stack size, upvalues
  // stop at 200, and the variadic byte is 0 or 1.
  const std::string header = "Invalid Luau prototype header";
  // Raw rows can be read from the left: 9, 3, 0, 0, 1 is version, type version, no strings, no
  // userdata pairs and one prototype. The five header bytes 2, 0, 0, 0, 0 follow, then the type
  // information length, which sits at byte 10; a length of 50 therefore fails at byte 11. Rows
  // with two faults fix the order of the final checks: main index, trailing bytes, child indexes.
  // Trailing data is accepted at exactly 24 bytes, so 23 and 25 are both tried.
  const Case cases[] = {
      {"empty input", "", "Truncated Luau bytecode at byte 0"},
      {"compiler error payload", bytes({0}), "Luau compiler-error payload, not executable bytecode"},
      {"compiler error payload with its text", byte(0) + "syntax error", "Luau compiler-error payload, not executable bytecode"},
      {"version 5", build([](auto& b) { b.version = 5; }), "Unsupported Luau bytecode version 5; expected 6-14"},
      {"version 15", build([](auto& b) { b.version = 15; }), "Unsupported Luau bytecode version 15; expected 6-14"},
      {"version 100", build([](auto& b) { b.version = 100; }), "Unsupported Luau bytecode version 100; expected 6-14"},
      {"version without type version", bytes({9}), "Truncated Luau bytecode at byte 1"},
      {"type version 0", build([](auto& b) { b.typeVersion = 0; }), "Unsupported Luau type-information version 0"},
      {"type version 4", build([](auto& b) { b.typeVersion = 4; }), "Unsupported Luau type-information version 4"},
      {"string count above the bytes left", bytes({9, 3}) + varint(11) + std::string(10, 'a'), huge},
      {"string longer than the input", bytes({9, 3, 1, 5}) + "abc", "Truncated Luau bytecode at byte 4"},
      {"userdata name index 0", build([](auto& b) { b.strings = {"Part"}; b.userdataTypes = {{1, 0}}; }),
       "Invalid userdata type-name index"},
      {"userdata name index above the strings",
       build([](auto& b) { b.strings = {"Part"}; b.userdataTypes = {{1, 2}}; }), "Invalid userdata type-name index"},
      {"prototype count above the bytes left", bytes({9, 3, 0, 0}) + varint(40) + std::string(39, '\0'), huge},
      {"parameters above stack", build([](auto& b) { b.protos[0].stackSize = 1; b.protos[0].parameters = 2; }), header},
      {"201 upvalues", build([](auto& b) { b.protos[0].upvalues = 201; }), header},
      {"variadic byte 2", build([](auto& b) { b.protos[0].variadic = 2; }), header},
      {"stack 254 with 200 upvalues", build([](auto& b) { b.protos[0].stackSize = 254; b.protos[0].upvalues = 200; }), "ok"},
      // The compiler writes 255 for a frame using registers 0 to 254.
      {"stack 255", build([](auto& b) { b.protos[0].stackSize = 255; b.protos[0].parameters = 255; }), "ok"},
      {"type information longer than the input", bytes({9, 3, 0, 0, 1, 2, 0, 0, 0, 0, 50}), "Truncated Luau bytecode at byte 11"},
      {"code words above the bytes left", bytes({9, 3, 0, 0, 1, 2, 0, 0, 0, 0, 0, 5}) + std::string(19, '\0'), huge},
      {"constant count above the bytes left", bytes({9, 3, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 9}) + std::string(8, '\0'), huge},
      {"bad constant", build([](auto& b) { b.protos[0].constants = {k::nil(), k::boolean(2)}; }), "Invalid boolean constant"},
      {"string constant index 0", build([](auto& b) { b.strings = {"x"}; b.protos[0].constants = {k::string(0)}; }),
       "Invalid string constant index"},
      {"string constant index above the strings",
       build([](auto& b) { b.strings = {"x"}; b.protos[0].constants = {k::string(2)}; }), "Invalid string constant index"},
      {"constant tag 9", build([](auto& b) { b.protos[0].constants = {byte(9) + bytes({0, 1})}; }),
       "Unsupported Luau constant tag 9"},
      {"constant tag 10", build([](auto& b) { b.protos[0].constants = {byte(10)}; }), "Unsupported Luau constant tag 10"},
      {"constant tag 12", build([](auto& b) { b.protos[0].constants = {byte(12)}; }), "Unsupported Luau constant tag 12"},
      {"malformed line information", build([](auto& b) { b.protos[0].debugPart = bytes({0, 0, 1, 31, 0}); }),
       "Invalid Luau lineinfo"},
      {"truncated line information", build([](auto& b) { b.protos[0].debugPart = bytes({0, 0, 1, 0, 7}); }),
       "Invalid Luau lineinfo"},
      {"main index equal to the count", build([](auto& b) { b.main = 1; }), "Invalid main prototype index"},
      {"main index wins over trailing bytes", build([](auto& b) { b.main = 1; b.trailing = std::string(5, 'x'); }),
       "Invalid main prototype index"},
      {"no main index", bytes({9, 3, 0, 0, 0}), "Truncated Luau bytecode at byte 5"},
      {"24 trailing bytes", build([](auto& b) { b.trailing = std::string(24, 'x'); }), "ok"},
      {"23 trailing bytes", build([](auto& b) { b.trailing = std::string(23, 'x'); }),
       "Unexpected trailing data after Luau main prototype"},
      {"25 trailing bytes", build([](auto& b) { b.trailing = std::string(25, 'x'); }),
       "Unexpected trailing data after Luau main prototype"},
      {"child index equal to the count", build([](auto& b) { b.protos[0].children = {1}; }), "Invalid child prototype index"},
      {"trailing bytes win over a bad child",
       build([](auto& b) { b.protos[0].children = {1}; b.trailing = "x"; }),
       "Unexpected trailing data after Luau main prototype"},
      {"main index wins over a bad child", build([](auto& b) { b.protos[0].children = {7}; b.main = 3; }),
       "Invalid main prototype index"},
      {"child of a later prototype", build([](auto& b) { b.protos = {ProtoBuilder{}, ProtoBuilder{}}; b.protos[1].children = {0}; b.main = 1; }),
       "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.data), c.expected) << c.name;
}

TEST(ParseBytecode, EveryVersionAndTypeVersion) {
  // Nine versions times three type versions gives 27 containers, each expected to produce the same
  // prototype.
  for (unsigned version = 6; version <= 14; ++version) {
    for (unsigned typeVersion = 1; typeVersion <= 3; ++typeVersion) {
      SCOPED_TRACE(::testing::Message() << "version " << version << " type version " << typeVersion);
      const Bytecode bc = parseOk(build([&](auto& b) {
        b.version = version;
        b.typeVersion = typeVersion;
        b.strings = {"main"};
        b.protos[0].flags = 5;
        // Line defined 3, name index 1, then a zero each for absent line information and absent
        // debug information.
        b.protos[0].debugPart = varint(3) + varint(1) + bytes({0}) + bytes({0});
        // Version 11 reads one more count after the debug information. Without this empty list the
        // parser would take the main index byte as that count and run out of input.
        if (version == 11) *b.protos[0].debugPart += byte(0);
      }));
      EXPECT_EQ(bc.version, static_cast<int>(version));
      EXPECT_EQ(bc.typeVersion, static_cast<int>(typeVersion));
      ASSERT_EQ(bc.protos.size(), 1u);
      EXPECT_EQ(bc.protos[0].flags, 5);
      EXPECT_EQ(bc.protos[0].lineDefined, 3);
      EXPECT_EQ(bc.protos[0].debugName, "main");
      EXPECT_FALSE(bc.userdataTypes.has_value());
    }
  }
}

// Gives the fields values that differ from one another where it can, so that two fields read in
// the wrong order do not pass unnoticed.
TEST(ParseBytecode, PrototypeFields) {
  ContainerBuilder b;
  b.strings = {"fn", "x", "up"};
  ProtoBuilder child;
  child.stackSize = 3;
  child.parameters = 2;
  child.upvalues = 1;
  child.variadic = 1;
  child.code = {0x11223344, 0xAABBCCDD, 7};
  // String indexes start at 1, with 0 kept for "none", so index 2 means "x".
  child.constants = {k::string(2), k::number(2.5)};
  // The line offsets add up from one base line of 0: 10, then 10 + 1 = 11, then 11 + 0 = 11. The
  // local record holds name index 2, start 0, end 3 and register 1, and the upvalue name is string
  // 3.
  child.debugPart = varint(10) + varint(1) + testing::lineInfo(2, {10, 1, 0}, {0}) +
                    testing::debugInfo({{2, 0, 3, 1}}, {3});
  ProtoBuilder main;
  main.children = {0};
  main.debugPart = varint(0) + varint(0) + bytes({0, 0});
  // The child is stored first and the main prototype refers back to it, so the main index is 1
  // here and a parser that assumed 0 would fail.
  b.protos = {child, main};
  b.main = 1;
  const Bytecode bc = parseOk(b.encode());
  ASSERT_EQ(bc.protos.size(), 2u);
  EXPECT_EQ(bc.main, 1);
  const Proto& p = bc.protos[0];
  EXPECT_EQ(p.stackSize, 3);
  EXPECT_EQ(p.parameters, 2);
  EXPECT_EQ(p.upvalues, 1);
  EXPECT_TRUE(p.variadic);
  EXPECT_EQ(p.code, (std::vector<std::uint32_t>{0x11223344, 0xAABBCCDD, 7}));
  ASSERT_EQ(p.constants.size(), 2u);
  EXPECT_EQ(std::get<StringConstant>(p.constants[0]).value, "x");
  EXPECT_EQ(std::get<NumberConstant>(p.constants[1]).value, 2.5);
  EXPECT_EQ(p.lineDefined, 10);
  EXPECT_EQ(p.debugName, "fn");
  EXPECT_EQ(p.lineInfo, (std::vector<std::int64_t>{10, 11, 11}));
  ASSERT_EQ(p.locVars.size(), 1u);
  EXPECT_EQ(p.locVars[0].name, "x");
  EXPECT_EQ(p.locVars[0].endPC, 3);
  EXPECT_EQ(p.locVars[0].reg, 1);
  EXPECT_EQ(p.upvalueNames, (std::vector<std::string>{"up"}));
  // Child indexes count from 0, unlike string indexes, so 0 is a real prototype.
  EXPECT_EQ(bc.protos[1].children, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(bc.protos[1].debugName, "");  // name index 0
}

// A debug name is optional, so a bad index is tolerated here, whereas the same index in a string
// constant is an error. With one string, 2 is the first index past the end.
TEST(ParseBytecode, DebugNameIndexOutsideTheStringsGivesNoName) {
  for (const std::uint64_t index : {0u, 2u, 1000u}) {
    const Bytecode bc = parseOk(build([&](auto& b) {
      b.strings = {"name"};
      b.protos[0].debugPart = varint(0) + varint(index) + bytes({0, 0});
    }));
    EXPECT_EQ(bc.protos[0].debugName, "") << index;
  }
}

TEST(ParseBytecode, UserdataTypeNames) {
  const Bytecode bc = parseOk(build([](auto& b) {
    b.strings = {"Part", "Model", "Color"};
    b.userdataTypes = {{1, 1}, {3, 3}, {1, 2}};  // a later pair for a tag replaces the earlier
  }));
  ASSERT_TRUE(bc.userdataTypes.has_value());
  // The map holds resolved names, not string indexes. Tag 1 is given "Part" by the first pair and
  // "Model" by the last, and "Model" stays.
  EXPECT_EQ(*bc.userdataTypes, (UserdataTypeMap{{1, "Model"}, {3, "Color"}}));
  // Without pairs there is no map; type versions 1 and 2 have no list at all.
  EXPECT_FALSE(parseOk(build([](auto& b) { b.strings = {"Part"}; })).userdataTypes.has_value());
  EXPECT_FALSE(parseOk(build([](auto& b) { b.typeVersion = 2; })).userdataTypes.has_value());
}

// When the first parse fails, the parser may try again from byte 8. The character "1" is 49, which
// is no supported version, so the input below reaches that second attempt.
TEST(ParseBytecode, RetryWithoutAnEightBytePrefix) {
  const std::string valid = build([](auto& b) { b.strings = {"abc"}; b.protos[0].constants = {k::string(1)}; });
  const Bytecode bc = parseOk("12345678" + valid);
  EXPECT_EQ(bc.version, 9);
  ASSERT_EQ(bc.protos.size(), 1u);
  EXPECT_EQ(std::get<StringConstant>(bc.protos[0].constants[0]).value, "abc");

  // "A" is 65, so the first attempt fails on the version, and this message shows that the first
  // error was kept.
  const std::string versionA = "Unsupported Luau bytecode version 65; expected 6-14";
  // The prefix must be exactly eight bytes. With seven, byte 8 is already the type version 3,
  // which is too low for a version; with nine, byte 8 is still an "A".
  EXPECT_EQ(outcome("AAAAAAA" + valid), versionA);
  EXPECT_EQ(outcome("AAAAAAAAA" + valid), versionA);
  // Exactly 10 bytes are never retried; the first error stands.
  EXPECT_EQ(outcome("AAAAAAAA" + bytes({9, 3})), versionA);
  // A failing retry never replaces the first error.
  EXPECT_EQ(outcome("AAAAAAAA" + bytes({9, 3}) + varint(100)), versionA);
  // This retry gets past the version bytes and fails only at the main index, since 5 is too high
  // for one prototype. The first error is still the one reported.
  EXPECT_EQ(outcome("AAAAAAAA" + build([](auto& b) { b.main = 5; })), versionA);
  // Byte 8 must be a version and byte 9 a type version for the retry.
  const std::string noTypeVersion = build([](auto& b) { b.typeVersion = 4; });
  EXPECT_EQ(outcome("AAAAAAAA" + noTypeVersion), versionA);
}

TEST(ParseBytecode, Version11SkipsTheListAfterDebugInformation) {
  // A count, then (byte, varint) pairs.
  const std::string list = varint(2) + byte(1) + varint(300) + byte(2) + varint(5);
  ProtoBuilder first;
  // The four zeros are line defined, name index, no line information and no debug information. In
  // the list, 300 takes two bytes, so skipping a fixed two bytes for each pair would leave the
  // reader in the wrong place.
  first.debugPart = bytes({0, 0, 0, 0}) + list;
  ProtoBuilder second;
  // A distinctive stack size shows that the second prototype was read from the right byte after
  // the skipped list.
  second.stackSize = 7;
  // The fifth zero is this prototype's own empty list.
  second.debugPart = bytes({0, 0, 0, 0, 0});
  ContainerBuilder b;
  b.version = 11;
  b.protos = {first, second};
  b.main = 1;
  const Bytecode bc = parseOk(b.encode());
  ASSERT_EQ(bc.protos.size(), 2u);
  EXPECT_EQ(bc.protos[1].stackSize, 7);

  // Version 10 has no such list: its bytes are read as the next prototype.
  b.version = 10;
  // The second prototype drops its list count to suit version 10, but the first keeps its list.
  // Those bytes are 2, 1, 172, 2, 2, 5, which as a header mean stack 2, one parameter, 172
  // upvalues and a variadic byte of 2, and that last value is refused.
  b.protos[1].debugPart = bytes({0, 0, 0, 0});
  EXPECT_EQ(outcome(b.encode()), "Invalid Luau prototype header");
}

// From version 12 each prototype is stored with its length, so the parser knows where it ends
// whatever its debug part holds. Reading stops at the first bad or missing piece and keeps what
// came before, where earlier versions report an error.
TEST(ParseBytecode, BlobPrototypesReadTheirDebugPartTolerantly) {
  struct Case {
    const char* name;
    std::string debugPart;
    std::int64_t lineDefined;
    std::string debugName;
    std::vector<std::int64_t> lines;
    std::size_t locals;
  };
  const std::string lines = testing::lineInfo(0, {4}, {10});
  const std::string debug = testing::debugInfo({{1, 0, 1, 0}}, {});
  // A lone 0x80 announces a further varint byte that is not there. In the row with bad line
  // information, valid debug information follows but stays unread, hence no locals: once a piece
  // fails, the start of the next one is unknown.
  const Case cases[] = {
      {"ends after the children", "", 0, "", {}, 0},
      {"line defined only", varint(42), 42, "", {}, 0},
      {"bad line defined", bytes({0x80}), 0, "", {}, 0},
      {"bad name index", varint(42) + bytes({0x80}), 42, "", {}, 0},
      {"name", varint(42) + varint(1), 42, "f", {}, 0},
      {"bad line information stops", varint(42) + varint(1) + bytes({1, 31}) + debug, 42, "f", {}, 0},
      {"lines without debug information", varint(42) + varint(1) + lines, 42, "f", {14}, 0},
      {"everything", varint(42) + varint(1) + lines + debug, 42, "f", {14}, 1},
      {"bytes left unread", varint(42) + varint(1) + lines + debug + bytes({3, 1, 2, 3}), 42, "f", {14}, 1},
  };
  for (unsigned version = 12; version <= 14; ++version) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << ", version " << version);
      const Bytecode bc = parseOk(build([&](auto& b) {
        b.version = version;
        b.strings = {"f"};
        b.protos[0].debugPart = c.debugPart;
        // The same prototype is stored twice, so leftover or missing bytes in the first would
        // upset the second if the parser did not move on by the stored length.
        b.protos.push_back(b.protos[0]);
      }));
      ASSERT_EQ(bc.protos.size(), 2u);
      for (const Proto& p : bc.protos) {
        EXPECT_EQ(p.lineDefined, c.lineDefined);
        EXPECT_EQ(p.debugName, c.debugName);
        EXPECT_EQ(p.lineInfo, c.lines);
        EXPECT_EQ(p.locVars.size(), c.locals);
      }
    }
  }
}

TEST(ParseBytecode, TruncationInsideABlobCountsFromTheBlob) {
  ProtoBuilder p;
  // The cut at 16 bytes leaves three of the eight bytes of this number, so its tag is read and its
  // value is not.
  p.constants = {k::number(1.5)};
  // Header 5, type length 1, code count 1, one word 4, constant count 1, tag 1: the number starts at byte 13.
  const std::string head = p.head().substr(0, 16);
  // One container holding the cut blob.
  std::string container = bytes({13, 3}) + varint(2) + testing::lengthPrefixed("some") +
                          testing::lengthPrefixed("strings") + byte(0) + varint(1) + testing::lengthPrefixed(head) + varint(0);
  EXPECT_EQ(outcome(container), "Truncated Luau bytecode at byte 13");
  // Strict prototypes count from the container's start.
  container = bytes({9, 3}) + varint(0) + byte(0) + varint(1) + head;
  // The same cut lies behind five container bytes here, so the reported offset is 5 + 13 = 18.
  EXPECT_EQ(outcome(container), "Truncated Luau bytecode at byte 18");
}

TEST(ParseBytecode, TypeInformationIsDecoded) {
  const Bytecode bc = parseOk(build([](auto& b) {
    b.version = 14;
    b.protos[0].parameters = 2;
    // Function type: params 2 (number, string?), no upvalues, one local record.
    b.protos[0].typeInfo = bytes({4, 0, 1}) + bytes({5, 2, 2, 0x83}) + bytes({1, 1}) + varint(2) + varint(5);
  }));
  const Proto& p = bc.protos[0];
  // The blob is also kept raw beside the decoded lists: 3 header bytes, 4 for the function type
  // and 4 for the local record make 11.
  EXPECT_EQ(p.typeInfo.size(), 11u);
  EXPECT_EQ(p.paramTypes, (std::vector<std::string>{"number", "string?"}));
  EXPECT_TRUE(p.upvalTypes.empty());
  ASSERT_EQ(p.localTypes.size(), 1u);
  EXPECT_EQ(p.localTypes[0].type, "boolean");
  EXPECT_EQ(p.localTypes[0].reg, 1);
  EXPECT_EQ(p.localTypes[0].startPC, 2);
  EXPECT_EQ(p.localTypes[0].endPC, 5);
}

TEST(ParseBytecode, ViewsOutliveTheInput) {
  // Declared outside the block so that the result outlives the input string. It starts as an error
  // because it needs some value before the parse.
  Result<Bytecode> parsed = Error::generic("unset");
  {
    std::string data = build([](auto& b) {
      b.strings = {"kept string"};
      b.protos[0].constants = {k::string(1)};
      b.protos[0].typeInfo = bytes({0, 0, 0});
    });
    parsed = parseBytecode(std::string_view(data));
    // Overwriting the input first makes a view that still pointed into it read zeros, instead of
    // passing by luck on memory that has been freed but not yet reused.
    std::fill(data.begin(), data.end(), '\0');
  }
  ASSERT_TRUE(parsed.ok());
  const Bytecode copy = *parsed;  // copies share the storage
  // Replaces the original Bytecode, so from here the copy has to keep the storage alive by itself.
  parsed = Error::generic("gone");
  EXPECT_EQ(std::get<StringConstant>(copy.protos[0].constants[0]).value, "kept string");
  EXPECT_EQ(copy.protos[0].typeInfo, bytes({0, 0, 0}));
}

// With a shared string the parser can hold on to the caller's buffer instead of making its own.
TEST(ParseBytecode, SharedInputIsNotCopied) {
  auto data = std::make_shared<const std::string>(build([](auto& b) {
    b.strings = {"s"};
    b.protos[0].constants = {k::string(1)};
  }));
  const Bytecode bc = parseBytecode(data).value();
  // This compares pointers, not text, so an equal copy would fail.
  EXPECT_EQ(bc.storage, data);
  const std::string_view s = std::get<StringConstant>(bc.protos[0].constants[0]).value;
  // The constant's characters must lie inside the caller's buffer, which shows that the string is
  // a view into it.
  EXPECT_GE(s.data(), data->data());
  EXPECT_LT(s.data(), data->data() + data->size());
}

}  // namespace
}  // namespace mordwyn::decompiler::bytecode

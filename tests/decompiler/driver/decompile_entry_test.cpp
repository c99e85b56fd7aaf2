// The decompile entry: the opcode-encoding check on built and compiled
// bytecode, the header comment and directives, and the text assembly.
#include <gtest/gtest.h>

#include <string>

#include "decompiler/bytecode/bytecode_builder.h"
#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/driver/decompile_entry.h"
#include "decompiler/driver/source_header.h"
#include "decompiler/driver/version.h"
#include "support/test_data.h"

namespace mordwyn::decompiler::driver {
namespace {

using testing::bytesOf;

Result<std::string> decompile(const std::string& bytecode, bool roblox) {
  return decompileWithOptions(
      request::makeDecompileRequest(bytesOf(bytecode),
                           {.encoding = request::encodingOf(roblox), .scriptName = "Main", .typeSystem = "roblox"})
          .value());
}

// The name says how the bytes do decode, so this message answers a request for the Roblox encoding
// and the next one a request for standard.
constexpr const char* kAsStandard =
    "Opcode encoding mismatch; this bytecode decodes as standard. Use --opcode-encoding standard";
constexpr const char* kAsRoblox = "Opcode encoding mismatch; this bytecode decodes as roblox. Use --opcode-encoding roblox";

// One main function of the given code words.
std::string mainOf(std::vector<std::uint32_t> code) {
  testing::ContainerBuilder b;
  b.protos[0].code = std::move(code);
  return b.encode();
}

TEST(DecompileEntry, OpcodeEncodingMismatchOnBuiltMainFunctions) {
  // Each word is a bare opcode with its operands at 0, which is enough since only the decoding is
  // under test.
  const std::uint32_t ret = bytecode::op::RETURN, loadnil = bytecode::op::LOADNIL;
  const std::uint32_t robloxRet = bytecode::encodeRobloxOpcode(bytecode::op::RETURN);
  // 200 is no opcode in either numbering (nor 200 * 203 mod 256 = 152).
  const std::uint32_t neither = 200;
  struct Case {
    const char* what;
    std::vector<std::uint32_t> code;
    bool roblox;
    bool mismatch;
  };
  // The hint needs two things of the other decoding: it succeeds and its last instruction is
  // RETURN. {ret, loadnil} decodes as standard but ends in LOADNIL, so the hint is withheld and
  // the Roblox decoding error stays.
  const Case cases[] = {
      {"standard code asked as Roblox", {loadnil, ret}, true, true},
      {"Roblox code asked as standard", {robloxRet}, false, true},
      {"the other decoding fails too", {neither, ret}, true, false},
      {"the other decoding does not end in RETURN", {ret, loadnil}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The mismatch check is reached only when the requested decoding fails. Decoding here shows
    // that the case meets this condition and gives the error text to expect when there is no hint.
    auto first = bytecode::decodeInstructions(c.roblox, c.code);
    ASSERT_FALSE(first.ok()) << "the requested decoding must fail";
    Result<std::string> r = decompile(mainOf(c.code), c.roblox);
    ASSERT_FALSE(r.ok());
    if (c.mismatch) {
      EXPECT_EQ(r.error().message, c.roblox ? kAsStandard : kAsRoblox);
    } else {
      EXPECT_EQ(r.error().message, first.error().message);
    }
    EXPECT_TRUE(r.error().isDecompile());
  }
}

TEST(DecompileEntry, OpcodeEncodingMismatchOnCompiledFixtures) {
  const auto fixtures = testing::dataFiles("luau/roblox", ".luauc");
  // Without fixtures the loop would check nothing and the test would still pass.
  ASSERT_FALSE(fixtures.empty());
  int checked = 0;
  for (const auto& path : fixtures) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const auto robloxBytes = testing::readFile(path);
    // The two directories hold the same programs under the same file names, one in each encoding.
    const auto standardBytes = testing::readFile(testing::dataPath("luau/bytecode/" + name));
    const std::string roblox(robloxBytes.begin(), robloxBytes.end());
    const std::string standard(standardBytes.begin(), standardBytes.end());

    Result<std::string> asStandard = decompile(roblox, false);
    ASSERT_FALSE(asStandard.ok());
    EXPECT_EQ(asStandard.error().message, kAsRoblox);
    Result<std::string> asRoblox = decompile(standard, true);
    ASSERT_FALSE(asRoblox.ok());
    EXPECT_EQ(asRoblox.error().message, kAsStandard);
    // Asked in their own encoding they get past the check.
    for (const auto& [bytes, flag] : {std::pair{&roblox, true}, std::pair{&standard, false}}) {
      Result<std::string> own = decompile(*bytes, flag);
      // A fixture may still fail for another reason; this test only rules out the mismatch
      // message.
      if (!own.ok()) {
        EXPECT_EQ(own.error().message.find("Opcode encoding mismatch"), std::string::npos);
      }
    }
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(fixtures.size()));
}

TEST(DecompileEntry, ParseErrorsPassThrough) {
  // The first byte is the version, 0x63 = 99. The hex escape ends before the j, which is not a hex
  // digit.
  Result<std::string> junk = decompile("\x63junk", false);
  ASSERT_FALSE(junk.ok());
  EXPECT_EQ(junk.error().message, "Unsupported Luau bytecode version 99; expected 6-14");
}

// Spaces around the version are trimmed. Text that starts with a digit gets a v, a leading V
// becomes lower case, a blank version becomes "dev", and other words stay as they are.
TEST(SourceHeader, DisplayVersion) {
  const std::pair<const char*, const char*> cases[] = {
      {"0.3.10", "v0.3.10"}, {"  1.2 ", "v1.2"}, {"", "dev"},      {"  ", "dev"},
      {"v2.0", "v2.0"},      {"V2.0", "v2.0"},   {"beta", "beta"}, {" nightly-1 ", "nightly-1"},
  };
  for (const auto& [version, shown] : cases) EXPECT_EQ(displayVersion(version), shown) << '"' << version << '"';
  // Without an argument the built-in version is used. The comparison holds only if that text
  // starts with a digit and has no spaces around it.
  EXPECT_EQ(displayVersion(), std::string("v") + MORDWYN_VERSION_TEXT);
  EXPECT_EQ(formatHeader(),
            std::string("-- Recovered by Kestrune v") + MORDWYN_VERSION_TEXT + "; generated register names.");
}

bytecode::Bytecode mainWithFlags(std::uint8_t flags) {
  bytecode::Bytecode bc;
  bc.protos.resize(2);
  // Main is not prototype 0, and prototype 0 has the native bit set: reading flags from the wrong
  // prototype would add --!native to the cases with flags 0.
  bc.main = 1;
  bc.protos[1].flags = flags;
  bc.protos[0].flags = 1;  // not the main function: never read
  return bc;
}

TEST(SourceHeader, AssembledTextByteForByte) {
  const std::string header = formatHeader() + "\n";
  const text::Lines body{"local x = 1", "return x"};
  struct Case {
    std::uint8_t flags;
    int level;
    text::Lines lines;
    std::string text;
  };
  // The order is header, --!native from bit 0, --!optimize, then the lines, each ended by a
  // newline. Levels 0 to 2 are written, while -1 and 3 give no directive. No lines and one empty
  // line both leave a single newline after the header.
  const Case cases[] = {
      {0, -1, body, header + "local x = 1\nreturn x\n"},
      {1, 1, body, header + "--!native\n--!optimize 1\nlocal x = 1\nreturn x\n"},
      {1, -1, body, header + "--!native\nlocal x = 1\nreturn x\n"},
      {4, 0, body, header + "--!optimize 0\nlocal x = 1\nreturn x\n"},  // bit 2 is no module flag
      {0, 2, {"x()"}, header + "--!optimize 2\nx()\n"},
      {0, -1, {}, header + "\n"},
      {0, 3, {""}, header + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(assembleSource(mainWithFlags(c.flags), c.level, c.lines), c.text);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::driver

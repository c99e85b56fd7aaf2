// Every Luau bytecode file of the test data parses, except those the format
// rejects by design, and the parse agrees with the compiler's own listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <cstdio>
#include <sstream>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/bytecode/parse_bytecode.h"
#include "luau_listing.h"
#include "support/test_data.h"

namespace mordwyn::decompiler::bytecode {
namespace {

// One manifest row, reduced to the columns the tests use. The initializer in readManifest fills
// the fields by position, so reordering them here means reordering it too.
struct ManifestRow {
  std::string path;  // relative to tests/data/luau
  std::string program;
  std::string encoding;
  int version = 0;
  int typeVersion = 0;
};

// Reads the tab-separated manifest, one row per line after the header. A manifest that cannot be
// opened gives an empty list rather than an error, so the tests rely on their minimum counts to
// fail in that case.
std::vector<ManifestRow> readManifest() {
  std::ifstream in(mordwyn::testing::dataPath("luau/manifest.tsv"));
  std::vector<ManifestRow> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    // Keeps cols[7] in range. A trailing empty column is not produced by getline, so a row whose
    // eighth column is blank is skipped here too and never reaches std::stoi.
    if (cols.size() < 8) continue;
    // std::stoi throws on text that does not start with a number, which ends the calling test with
    // an exception.
    rows.push_back({cols[0], cols[1], cols[5], std::stoi(cols[6]), std::stoi(cols[7])});
  }
  return rows;
}

// The bytes are held in a named local because the span only points at them and they must outlive
// the parse call.
Result<Bytecode> parseFile(const std::string& relative) {
  const auto bytes = mordwyn::testing::readData("luau/" + relative);
  return parseBytecode(std::span<const std::uint8_t>(bytes));
}

// The message a file fails with by design, or empty when it must parse.
std::string expectedFailure(const ManifestRow& row) {
  // The version is tested first, so an integer_literals file of version 100 is expected to fail on
  // its version and not on the constant tag.
  if (row.version == 100) return "Unsupported Luau bytecode version 100; expected 6-14";
  if (row.program == "integer_literals") return "Unsupported Luau constant tag 9";  // 64-bit integer constants
  return "";
}

TEST(BytecodeFixtures, EveryFileParsesOrFailsByDesign) {
  const auto rows = readManifest();
  ASSERT_GT(rows.size(), 600u);
  std::size_t parsed = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    auto result = parseFile(row.path);
    const std::string expected = expectedFailure(row);
    if (!expected.empty()) {
      ASSERT_FALSE(result.ok());
      // The whole message is compared, so rewording a parser error means updating expectedFailure
      // as well.
      EXPECT_EQ(result.error().message, expected);
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error().message;
    ++parsed;
    EXPECT_EQ(result->version, row.version);
    EXPECT_EQ(result->typeVersion, row.typeVersion);
    EXPECT_FALSE(result->protos.empty());
    // The cast turns a negative main index into a huge value, so this one comparison rejects both
    // ends of the range.
    EXPECT_LT(static_cast<std::size_t>(result->main), result->protos.size());
  }
  // Counts only files that parsed, so rows that fail by design cannot help reach the minimum.
  EXPECT_GT(parsed, 600u);
}

// The listing's type names, as the type reader writes them; empty for the
// types it does not write (any, untagged userdata, integer).
std::string typeText(std::string listed) {
  // The optional mark is taken off before the name is mapped and put back at the end: "number?"
  // becomes "number" and then "number?" again, while "any?" ends up empty because its base has no
  // text.
  const bool optional = !listed.empty() && listed.back() == '?';
  if (optional) listed.pop_back();
  std::string text = listed;
  if (listed == "table") text = "{[any]: any}";
  if (listed == "function") text = "(...any) -> ...any";
  if (listed == "any" || listed == "userdata" || listed == "integer") text = "";
  if (text.empty() || !optional || listed == "nil") return text;
  // A function type needs parentheses before the mark, since in "(...any) -> ...any?" it would
  // belong to the return type.
  return listed == "function" ? "(" + text + ")?" : text + "?";
}

// How much a comparison covered, so that a listing the parser misreads cannot pass unseen.
struct Coverage {
  std::size_t functions = 0, lines = 0, locals = 0, paramTypes = 0, localTypes = 0;
};

// Checks protos against listing functions pairwise by position and adds what it compared to seen.
// A failed ASSERT returns from this helper only, so the caller has to look for failures itself.
void compareWithListing(const Bytecode& bc, const std::vector<mordwyn::testing::ListingFunction>& listing,
                        Coverage& seen) {
  const auto& tables = opcodeTables();
  ASSERT_EQ(listing.size(), bc.protos.size());
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const auto& f = listing[i];
    const Proto& p = bc.protos[i];
    SCOPED_TRACE(::testing::Message() << "function " << f.id << " (" << f.name << ")");
    // The listing's ids must run 0, 1, 2 and so on, because the position in the listing is also
    // used as the proto index.
    ASSERT_EQ(f.id, static_cast<int>(i));
    EXPECT_EQ(p.debugName, f.name == "??" ? "" : f.name);
    ++seen.functions;

    // Instructions and their source lines.
    const bool hasLines = !f.instructions.empty() && f.instructions[0].line >= 0;
    // The first instruction decides for the whole function: a line of -1 there means no
    // source-line marker came before it. When lines exist there is one per code word, auxiliary
    // words included.
    EXPECT_EQ(p.lineInfo.size(), hasLines ? p.code.size() : 0u);
    std::size_t pc = 0;
    for (const auto& ins : f.instructions) {
      const int opcode = opcodeNumber(ins.opcode);
      // Must stop on a negative number, because opcode indexes auxFlags below.
      ASSERT_GE(opcode, 0) << ins.opcode;
      // The listing leaves out the PREPVARARGS that opens a variadic function.
      if (pc == 0 && p.variadic && !p.code.empty() && (p.code[0] & 0xFF) == op::PREPVARARGS && opcode != op::PREPVARARGS)
        pc = 1;
      ASSERT_LT(pc, p.code.size());
      // The low byte of an instruction word is its opcode; the operands sit in the upper bits.
      EXPECT_EQ(static_cast<int>(p.code[pc] & 0xFF), opcode) << "at word " << pc;
      if (hasLines) {
        EXPECT_EQ(p.lineInfo[pc], ins.line) << ins.opcode << " at word " << pc;
        ++seen.lines;
      }
      // The listing shows one entry per instruction, but some instructions take a second word. One
      // of those at word 3 puts the next instruction at word 5.
      pc += tables.auxFlags[static_cast<std::size_t>(opcode)] ? 2 : 1;
    }
    // Catches code words left over after the last listed instruction.
    EXPECT_EQ(pc, p.code.size());

    // Local variable records.
    ASSERT_EQ(p.locVars.size(), f.locals.size());
    for (std::size_t j = 0; j < f.locals.size(); ++j) {
      EXPECT_EQ(f.locals[j].index, static_cast<int>(j));
      EXPECT_EQ(p.locVars[j].reg, f.locals[j].reg);
      // For a local with no live range, the listing reader stores an end one below the start, so
      // the plus one below yields an end equal to the start.
      EXPECT_EQ(p.locVars[j].startPC, f.locals[j].startPC);
      // The listing writes the last pc of the range; the record holds the one after it.
      EXPECT_EQ(p.locVars[j].endPC, f.locals[j].endPC + 1);
      EXPECT_FALSE(p.locVars[j].name.empty());
      ++seen.locals;
    }

    // Declared parameter types and local types.
    std::vector<std::string> params;
    std::vector<LocalTypeInfo> localTypes;
    for (const auto& t : f.types) {
      const std::string text = typeText(t.type);
      if (t.argument) {
        ASSERT_LT(t.reg, p.parameters);
        // An argument without text does not size the vector, so a function with no written
        // parameter types expects an empty list. With three parameters and only R1 typed as
        // number, the expected list is {"", "number", ""}.
        if (text.empty()) continue;
        params.resize(static_cast<std::size_t>(p.parameters));
        params[static_cast<std::size_t>(t.reg)] = text;
      } else if (!text.empty()) {
        localTypes.push_back({text, t.reg, t.from, t.to - t.from});
      }
    }
    EXPECT_EQ(p.paramTypes, params);
    // Counts every slot of the vector, including the empty ones of untyped parameters.
    seen.paramTypes += params.size();
    seen.localTypes += localTypes.size();
    ASSERT_EQ(p.localTypes.size(), localTypes.size());
    for (std::size_t j = 0; j < localTypes.size(); ++j) {
      EXPECT_EQ(p.localTypes[j].type, localTypes[j].type);
      EXPECT_EQ(p.localTypes[j].reg, localTypes[j].reg);
      EXPECT_EQ(p.localTypes[j].startPC, localTypes[j].startPC);
      EXPECT_EQ(p.localTypes[j].endPC, localTypes[j].endPC);
    }
  }
}

// Maps "bytecode/a.luauc" to "listings/a.txt". The last six characters are cut by length without
// checking that they are the extension; other directories keep their prefix.
std::string listingFor(const std::string& relative) {
  std::string txt = relative.substr(0, relative.size() - std::string(".luauc").size()) + ".txt";
  if (txt.rfind("bytecode/", 0) == 0) txt = "listings/" + txt.substr(std::string("bytecode/").size());
  return txt;
}

TEST(BytecodeFixtures, ParseAgreesWithTheCompilerListing) {
  std::size_t compared = 0;
  Coverage seen;
  for (const auto& row : readManifest()) {
    // Only the standard encoding can be compared, because the opcode byte is matched directly
    // against the number of the listed opcode.
    if (row.encoding != "standard" || !expectedFailure(row).empty()) continue;
    const std::string listing = listingFor(row.path);
    // Files without a listing are passed over silently; the minimum on compared limits how many
    // can go missing.
    if (!std::filesystem::exists(mordwyn::testing::dataPath("luau/" + listing))) continue;
    SCOPED_TRACE(row.path);
    auto result = parseFile(row.path);
    ASSERT_TRUE(result.ok()) << result.error().message;
    compareWithListing(*result, mordwyn::testing::readListing(mordwyn::testing::dataPath("luau/" + listing).string()),
                       seen);
    ++compared;
    // Needed because a failed ASSERT inside compareWithListing does not end this loop.
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(compared, 500u);
  EXPECT_GT(seen.functions, 3000u);
  EXPECT_GT(seen.lines, 10000u);
  EXPECT_GT(seen.locals, 1000u);
  EXPECT_GT(seen.paramTypes, 100u);
  EXPECT_GT(seen.localTypes, 100u);
  std::printf("compared %zu files: %zu functions, %zu lines, %zu locals, %zu parameter types, %zu local types\n",
              compared, seen.functions, seen.lines, seen.locals, seen.paramTypes, seen.localTypes);
}

// A Roblox-encoded file is the standard file with other opcode bytes.
TEST(BytecodeFixtures, RobloxEncodingDiffersOnlyInOpcodeBytes) {
  std::size_t compared = 0;
  for (const auto& row : readManifest()) {
    if (row.path.rfind("roblox/", 0) != 0) continue;
    SCOPED_TRACE(row.path);
    // Pairs "roblox/a.luauc" with "bytecode/a.luauc"; both must exist and parse.
    const std::string standard = "bytecode/" + row.path.substr(std::string("roblox/").size());
    auto r = parseFile(row.path);
    auto s = parseFile(standard);
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_TRUE(s.ok()) << s.error().message;
    ASSERT_EQ(r->protos.size(), s->protos.size());
    for (std::size_t i = 0; i < r->protos.size(); ++i) {
      const Proto& a = r->protos[i];
      const Proto& b = s->protos[i];
      EXPECT_EQ(a.debugName, b.debugName);
      EXPECT_EQ(a.lineInfo, b.lineInfo);
      EXPECT_EQ(a.constants.size(), b.constants.size());
      EXPECT_EQ(a.children, b.children);
      ASSERT_EQ(a.code.size(), b.code.size());
      // Dropping the low eight bits removes the opcode byte and leaves the operands to compare.
      // The same shift is applied to auxiliary words, as the loop does not tell them apart.
      for (std::size_t pc = 0; pc < a.code.size(); ++pc) EXPECT_EQ(a.code[pc] >> 8, b.code[pc] >> 8);
    }
    ++compared;
  }
  EXPECT_GT(compared, 60u);
}

}  // namespace
}  // namespace mordwyn::decompiler::bytecode

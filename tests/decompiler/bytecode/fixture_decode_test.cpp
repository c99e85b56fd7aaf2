// Decoding checked against the Luau compiler's own listings of the fixture
// bytecode, and the Roblox-encoded fixtures against their standard twins.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/parse_bytecode.h"
#include "support/test_data.h"

namespace mordwyn::decompiler::bytecode {
namespace {

using mordwyn::testing::dataFiles;
using mordwyn::testing::dataPath;
using mordwyn::testing::readFile;

// Throws with the path in the message, for fixtures that have to parse; a test that expects some
// files to be refused calls parseBytecode itself.
Bytecode parseFile(const std::filesystem::path& path) {
  const auto bytes = readFile(path);
  auto parsed = parseBytecode(std::span<const std::uint8_t>(bytes));
  if (!parsed.ok()) throw std::runtime_error(path.string() + ": " + parsed.error().message);
  return std::move(parsed).value();
}

// Accepts an upper-case letter followed by upper-case letters, digits or underscores. "R0:" fails
// on its colon and "local" on its first letter. The casts are needed because the cctype functions
// are undefined for negative char values.
bool isOpcodeWord(const std::string& w) {
  if (w.empty() || !std::isupper(static_cast<unsigned char>(w[0]))) return false;
  for (char c : w)
    if (!std::isupper(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != '_')
      return false;
  return true;
}

// Function index -> opcode names in listing order. Lines of a function block:
// source lines (indented, "N: text"), REMARK lines, type lines ("R0: ...",
// "U0: ...", "local 0: ..."), and instructions, optionally labelled "L3: ".
std::map<int, std::vector<std::string>> readListing(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::map<int, std::vector<std::string>> out;
  // Null until the first function header, so lines before it are skipped. The pointer stays valid
  // while more functions are added, because std::map does not move its elements.
  std::vector<std::string>* current = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Function ", 0) == 0) {
      // 9 is the length of "Function "; std::stoi stops after the digits. Indexing creates the
      // entry at once, so a function without instruction lines still counts in the listing's size.
      current = &out[std::stoi(line.substr(9))];
      continue;
    }
    if (!current || line.empty() || line[0] == ' ' || line[0] == '\t') continue;
    std::istringstream words(line);
    std::string w;
    words >> w;
    // Steps over a label, so "L3: RETURN ..." is judged by RETURN. If nothing follows the label,
    // the word left in w still ends in a colon and isn't taken for an opcode.
    if (w.size() > 2 && w[0] == 'L' && w.back() == ':' && std::isdigit(static_cast<unsigned char>(w[1]))) words >> w;
    // REMARK has the form of an opcode name and must be excluded by name.
    if (isOpcodeWord(w) && w != "REMARK") current->push_back(w);
  }
  return out;
}

// Compares every function's decoded opcode names with the listing; gives the
// number of functions compared.
size_t compareWithListing(const Bytecode& bc, const std::filesystem::path& listingPath) {
  const auto listing = readListing(listingPath);
  EXPECT_EQ(listing.size(), bc.protos.size());
  for (size_t i = 0; i < bc.protos.size(); ++i) {
    SCOPED_TRACE("function " + std::to_string(i));
    auto decoded = decodeInstructions(false, bc.protos[i]);
    if (!decoded.ok()) {
      ADD_FAILURE() << decoded.error().message;
      // Stops at the first function that can't be compared and gives the number already done.
      return i;
    }
    std::vector<std::string> names;
    for (int pc : decoded->order) {
      const Instruction& ins = decoded->insts.at(pc);
      if (ins.name != "PREPVARARGS") names.emplace_back(ins.name);  // the listing leaves it out
    }
    auto it = listing.find(static_cast<int>(i));
    if (it == listing.end()) {
      ADD_FAILURE() << "function missing from the listing";
      return i;
    }
    // Comparing whole lists also catches a missing or extra instruction, such as an AUX word read
    // as code. Operands aren't compared here, just names and their order.
    EXPECT_EQ(names, it->second);
  }
  return bc.protos.size();
}

TEST(FixtureDecodeTest, OpcodeNamesMatchTheCompilerListings) {
  const auto files = dataFiles("luau/bytecode", ".luauc");
  // Keeps the test from passing on a nearly empty fixture folder; the total of functions below
  // does the same.
  ASSERT_GT(files.size(), 400u);
  size_t compared = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    auto listingPath = dataPath("luau/listings") / file.filename().replace_extension(".txt");
    ASSERT_TRUE(std::filesystem::exists(listingPath));
    compared += compareWithListing(parseFile(file), listingPath);
    // compareWithListing reports without aborting, so this stops at the first bad file and spares
    // a flood of follow-up failures.
    if (HasFailure()) return;
  }
  EXPECT_GT(compared, 1000u);
}

TEST(FixtureDecodeTest, OtherVersionsAndExtrasMatchTheirListings) {
  // Container versions 9 to 14, coverage, LOADKX/JUMPX, userdata types,
  // and exports. The version-100 class files and the 64-bit integer constants
  // are outside the format the reader accepts.
  size_t files = 0;
  for (const char* folder : {"luau/versions", "luau/extras"}) {
    for (const auto& file : dataFiles(folder, ".luauc")) {
      auto listingPath = std::filesystem::path(file).replace_extension(".txt");
      if (!std::filesystem::exists(listingPath)) continue;
      SCOPED_TRACE(file.filename().string());
      const auto bytes = readFile(file);
      auto parsed = parseBytecode(std::span<const std::uint8_t>(bytes));
      if (!parsed.ok()) {
        const std::string name = file.filename().string();
        // A refused file is accepted just for these two kinds of name; a refusal of another
        // fixture fails the test. Refused files and those without a listing don't count towards
        // the minimum below.
        EXPECT_TRUE(name.find(".v100.") != std::string::npos || name.starts_with("integer_literals."))
            << parsed.error().message;
        continue;
      }
      compareWithListing(*parsed, listingPath);
      ++files;
    }
  }
  EXPECT_GT(files, 50u);
}

TEST(FixtureDecodeTest, RobloxFilesDecodeToTheirStandardTwins) {
  const auto files = dataFiles("luau/roblox", ".luauc");
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const Bytecode rbx = parseFile(file);
    // The twin has the same file name in the standard folder.
    const Bytecode std_ = parseFile(dataPath("luau/bytecode") / file.filename());
    ASSERT_EQ(rbx.protos.size(), std_.protos.size());
    for (size_t i = 0; i < rbx.protos.size(); ++i) {
      auto a = decodeInstructions(true, rbx.protos[i]);
      auto b = decodeInstructions(false, std_.protos[i]);
      ASSERT_TRUE(a.ok()) << a.error().message;
      ASSERT_TRUE(b.ok()) << b.error().message;
      // Equal orders come first: they ensure that each pc taken from a also has an entry in b, so
      // at can't throw below.
      ASSERT_EQ(a->order, b->order);
      for (int pc : a->order) {
        const Instruction& x = a->insts.at(pc);
        const Instruction& y = b->insts.at(pc);
        ASSERT_EQ(x.name, y.name) << "at word " << pc;
        ASSERT_EQ(x.op, y.op);
        ASSERT_EQ(x.a, y.a);
        ASSERT_EQ(x.b, y.b);
        ASSERT_EQ(x.c, y.c);
        ASSERT_EQ(x.d, y.d);
        ASSERT_EQ(x.aux, y.aux);
        ASSERT_EQ(x.nextPC, y.nextPC);
      }
    }
  }
}

TEST(FixtureDecodeTest, ExtrasDecodeInBothEncodings) {
  // LOADKX and the JUMPX trampoline of the large function, standard and Roblox.
  const Bytecode s = parseFile(dataPath("luau/extras/large_function.O1g0.std.luauc"));
  const Bytecode r = parseFile(dataPath("luau/extras/large_function.O1g0.roblox.luauc"));
  ASSERT_EQ(s.protos.size(), r.protos.size());
  // The flags show that the fixture really contains both instructions; without them the comparison
  // could pass on a file that has neither.
  bool sawLoadkx = false, sawJumpx = false;
  for (size_t i = 0; i < s.protos.size(); ++i) {
    auto a = decodeInstructions(false, s.protos[i]);
    auto b = decodeInstructions(true, r.protos[i]);
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_EQ(a->order, b->order);
    for (int pc : a->order) {
      ASSERT_EQ(a->insts.at(pc).name, b->insts.at(pc).name);
      sawLoadkx |= a->insts.at(pc).name == "LOADKX";
      sawJumpx |= a->insts.at(pc).name == "JUMPX";
    }
  }
  EXPECT_TRUE(sawLoadkx);
  EXPECT_TRUE(sawJumpx);
}

}  // namespace
}  // namespace mordwyn::decompiler::bytecode

/*
 * Checks the shared opcode tables that opcodeTables() returns, along with the free functions that
 * look into them. The first test ties names, numbers and op:: constants together. The later ones
 * rely on that link when they use opcodeNumber() to index the aux flags or query a set. Sizes are
 * pinned next to a few sample members, so an entry that is added or lost shows up even if no
 * sample names it.
 */
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <set>
#include <string>

#include "decompiler/bytecode/opcode_tables.h"

namespace mordwyn::decompiler::bytecode {
namespace {

TEST(OpcodeTablesTest, NamesNumbersAndConstantsAgree) {
  const auto& t = opcodeTables();
  EXPECT_EQ(t.opcodeNames.size(), 90u);
  std::set<std::string_view> unique(t.opcodeNames.begin(), t.opcodeNames.end());
  EXPECT_EQ(unique.size(), 90u);
  // The position in opcodeNames is the opcode number, so looking a name up must give back its own
  // index. A duplicate name could not do this for both of its positions.
  for (int i = 0; i < opcodeCount; ++i) EXPECT_EQ(opcodeNumber(t.opcodeNames[static_cast<size_t>(i)]), i);
  EXPECT_EQ(opcodeNumber("NEWCLASS"), -1);
  // The 90 names occupy 0 to 89, so 90 and -1 are the nearest numbers outside. They give an empty
  // name, while an unknown name gives -1.
  EXPECT_EQ(opcodeName(90), "");
  EXPECT_EQ(opcodeName(-1), "");
  // Spot checks across the table, and the op:: constants.
  struct Case {
    int number;
    int constant;
    const char* name;
  };
  // Literal numbers stand beside the constants so that a shift made in both the table and the
  // constants still fails.
  const Case cases[] = {{0, op::NOP, "NOP"},         {22, op::RETURN, "RETURN"},   {59, op::FORGPREP_INEXT, "FORGPREP_INEXT"},
                        {60, op::FASTCALL3, "FASTCALL3"}, {67, op::JUMPX, "JUMPX"}, {76, op::FORGPREP, "FORGPREP"},
                        {81, op::IDIV, "IDIV"},      {87, op::CALLFB, "CALLFB"},   {89, op::FASTPCALL, "FASTPCALL"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.constant, c.number);
    EXPECT_EQ(opcodeName(c.number), c.name);
  }
}

TEST(OpcodeTablesTest, AuxFlagsFollowAuxOpcodes) {
  const auto& t = opcodeTables();
  EXPECT_EQ(t.auxOpcodes.size(), 29u);
  int flagged = 0;
  // Summing over 256 entries, not just the 90 opcodes, also catches a flag set on a number that
  // has no name.
  for (int i = 0; i < 256; ++i) flagged += t.auxFlags[static_cast<size_t>(i)];
  EXPECT_EQ(flagged, 29);
  for (auto n : t.auxOpcodes) EXPECT_TRUE(t.auxFlags[static_cast<size_t>(opcodeNumber(n))]) << n;
  for (auto n : {"GETIMPORT", "JUMPXEQKNIL", "LOADKX", "FASTCALL3", "CMPPROTO", "FORGLOOP"})
    EXPECT_TRUE(t.auxFlags[static_cast<size_t>(opcodeNumber(n))]) << n;
  for (auto n : {"FASTCALL", "FASTCALL1", "JUMPX", "FORGPREP", "LOADK", "CALL", "FASTPCALL"})
    EXPECT_FALSE(t.auxFlags[static_cast<size_t>(opcodeNumber(n))]) << n;
}

TEST(OpcodeTablesTest, SetsAndMaps) {
  const auto& t = opcodeTables();
  struct SetCase {
    const OpcodeSet& set;
    size_t size;
    const char* member;
    const char* nonMember;
  };
  // Each non-member is a near relation of the set, such as FORNLOOP for the loop preparation
  // opcodes, so a set that is too broad fails.
  const SetCase sets[] = {
      {t.forPrepOps, 4, "FORGPREP_NEXT", "FORNLOOP"}, {t.jumpOps, 3, "JUMPX", "JUMPIF"},
      {t.ignoredOps, 3, "PREPVARARGS", "BREAK"},      {t.closureOps, 2, "DUPCLOSURE", "CAPTURE"},
      {t.callOps, 2, "CALLFB", "NAMECALL"},           {t.namecallOps, 2, "NAMECALLUDATA", "CALL"},
      {t.constantLoadOps, 5, "LOADKX", "GETIMPORT"},  {t.registerLoadOps, 10, "DUPTABLE", "MOVE"},
      {t.truthTestOps, 2, "JUMPIFNOT", "JUMPIFEQ"},   {t.barrierOps, 11, "SETUPVAL", "JUMP"},
      {t.tableStoreOps, 4, "SETUDATAKS", "SETLIST"},  {t.testOps, 12, "JUMPXEQKS", "JUMPX"},
      {t.o1OnlyOpcodes, 9, "FORGPREP_INEXT", "FORGPREP"},  {t.branchOps, 21, "FORGPREP_INEXT", "LOADB"},
      {t.fastcallOps, 6, "FASTPCALL", "CALL"},
  };
  for (const auto& s : sets) {
    EXPECT_EQ(s.set.size(), s.size) << s.member;
    EXPECT_TRUE(s.set.contains(s.member)) << s.member;
    // A misspelt member would become -1 here, and contains(-1) is false, so the row would fail.
    EXPECT_TRUE(s.set.contains(opcodeNumber(s.member))) << s.member;
    EXPECT_FALSE(s.set.contains(s.nonMember)) << s.nonMember;
  }
  EXPECT_FALSE(t.jumpOps.contains("NOT AN OPCODE"));
  EXPECT_FALSE(t.jumpOps.contains(-1));
  EXPECT_FALSE(t.jumpOps.contains(300));
  // isTestOp() takes a name and testOps is asked by number; the two must agree for each opcode.
  for (int i = 0; i < opcodeCount; ++i) EXPECT_EQ(isTestOp(opcodeName(i)), t.testOps.contains(i)) << opcodeName(i);

  EXPECT_EQ(t.binaryOps.size(), 7u);
  EXPECT_EQ(t.binaryOps.lookup("IDIV"), "//");
  EXPECT_EQ(t.constantBinaryOps.size(), 7u);
  EXPECT_EQ(t.constantBinaryOps.lookup("POWK"), "^");
  // A missing key gives an empty string: ADD belongs with the register forms, not the constant
  // ones.
  EXPECT_EQ(t.constantBinaryOps.lookup("ADD"), "");
  EXPECT_EQ(t.logicOps.lookup("OR"), "or");
  EXPECT_EQ(t.logicConstantOps.lookup("ANDK"), "and");
  EXPECT_EQ(t.unaryOps.lookup("LENGTH"), "#");
  EXPECT_EQ(t.unaryOps.lookup("MINUS"), "-");
  EXPECT_EQ(t.comparisonOps.lookup("JUMPIFLE"), "<=");
  EXPECT_FALSE(t.comparisonOps.contains("JUMPIFNOTLE"));
  // Mirroring is for swapped operands: a < b says the same as b > a. Equality has no entry and
  // gives an empty string.
  EXPECT_EQ(mirroredComparison("<"), ">");
  EXPECT_EQ(mirroredComparison("<="), ">=");
  EXPECT_EQ(mirroredComparison("=="), "");
}

TEST(OpcodeTablesTest, NameSets) {
  const auto& t = opcodeTables();
  EXPECT_EQ(t.datatypeConstructors.size(), 26u);
  EXPECT_TRUE(t.datatypeConstructors.contains("Vector3"));
  EXPECT_TRUE(t.datatypeConstructors.contains("RotationCurveKey"));
  EXPECT_FALSE(t.datatypeConstructors.contains("Part"));
  EXPECT_EQ(t.fastcallBuiltins.size(), 64u);
  EXPECT_TRUE(t.fastcallBuiltins.contains("math.abs"));
  EXPECT_TRUE(t.fastcallBuiltins.contains("os.clock"));
  EXPECT_TRUE(t.fastcallBuiltins.contains("assert"));
  // Library functions are stored under their full dotted name, so the library name alone does not
  // match.
  EXPECT_FALSE(t.fastcallBuiltins.contains("math"));
  EXPECT_FALSE(t.fastcallBuiltins.contains("print"));
}

TEST(OpcodeTablesTest, Patterns) {
  const auto& t = opcodeTables();
  struct Case {
    const char* text;
    bool ident;
    bool dotted;
  };
  // PartialMatch accepts a match anywhere in the text, so the patterns must anchor themselves: "a
  // b" and "a\nb" both contain an identifier and must still fail. No text satisfies both patterns,
  // since a dotted name needs at least one dot and an identifier allows none.
  const Case cases[] = {{"abc", true, false},  {"_a1", true, false},    {"a.b", false, true}, {"a.b.c_2", false, true},
                        {"a.", false, false},  {".a", false, false},    {"1a", false, false}, {"a.1b", false, false},
                        {"", false, false},    {"a b", false, false},   {"a\nb", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(RE2::PartialMatch(c.text, *t.identifierPattern), c.ident) << c.text;
    EXPECT_EQ(RE2::PartialMatch(c.text, *t.dottedNamePattern), c.dotted) << c.text;
  }
  EXPECT_EQ(t.piLiterals.size(), 14u);
}

}  // namespace
}  // namespace mordwyn::decompiler::bytecode

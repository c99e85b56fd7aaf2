/*
 * Tests what an emitter answers from bytecode built by hand: the prefix for generated names, its
 * request settings, and the source text of constants, names and loads. The prefix tests compare
 * fixed cases and random strings with a slow reference loop. The text tests share one constant
 * table, whose enumerators serve both as indices and as ids inside import paths. Instructions are
 * built directly, without decoding, so operands can take values that must be rejected. Results go
 * into tables of text or error message, which one helper checks row by row.
 */
#include "decompiler/function/emitter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"

namespace mordwyn::decompiler::function {
namespace {

// Each prototype starts with a number constant, so the strings begin at index 1 and a prefix scan
// has to pass over a constant that is no string. An empty outer list gives bytecode without
// prototypes, while {{}} gives one prototype without strings.
bytecode::Bytecode withStrings(const std::vector<std::vector<std::string_view>>& perProto) {
  bytecode::Bytecode bc;
  for (const auto& strings : perProto) {
    bytecode::Proto p;
    p.constants.push_back(bytecode::NumberConstant{1});
    for (auto s : strings) p.constants.push_back(bytecode::StringConstant{s});
    bc.protos.push_back(std::move(p));
  }
  return bc;
}

// The rule as stated: rescan from the start after every lengthening.
std::string naivePrefix(const std::vector<std::string>& strings) {
  std::string prefix = "r";
  // Ends because each round makes the prefix longer, and a prefix as long as the longest string
  // can no longer be blocked. With "r1" and "_r_x" it goes from "r" to "_r" to "__r".
  for (bool again = true; again;) {
    again = false;
    // A string blocks the prefix if it starts with it and continues with a digit or an underscore.
    // The size test comes first so that reading the character after the prefix stays within the
    // string.
    for (const auto& s : strings)
      if (s.size() > prefix.size() && s.compare(0, prefix.size(), prefix) == 0 &&
          ((s[prefix.size()] >= '0' && s[prefix.size()] <= '9') || s[prefix.size()] == '_')) {
        prefix = "_" + prefix;
        again = true;
        break;
      }
  }
  return prefix;
}

TEST(EmitterPrefix, StringConstantsThatLookGeneratedLengthenIt) {
  struct Case {
    std::vector<std::vector<std::string_view>> strings;
    const char* want;
  };
  // Only a digit or underscore right after the prefix counts, so "rx" and "rr1" leave "r" alone.
  // In the row ending with "___r0", each string blocks the prefix reached by the one before it,
  // which makes four steps. The last row shows that case matters, that a hyphen does not count and
  // that the prefix must stand at the very start.
  const Case cases[] = {
      {{}, "r"},
      {{{}}, "r"},
      {{{"r", "rx", "rr1"}}, "r"},
      {{{"r1"}}, "_r"},
      {{{"r_"}}, "_r"},
      {{{"r1", "_r_x"}}, "__r"},
      {{{"_r_x", "r1"}}, "__r"},  // a later hit sends the scan back to the start
      {{{"x"}, {"r9"}}, "_r"},    // every prototype counts
      {{{"_r1"}}, "r"},           // blocks only "_r", which is never reached
      {{{"r1", "_r"}}, "_r"},     // "_r" is not longer than the prefix
      {{{"r1", "_r1", "__r1", "___r0"}}, "____r"},
      {{{"R1", "r-1", "\xffr1"}}, "r"},
  };
  for (const auto& c : cases) {
    bytecode::Bytecode bc = withStrings(c.strings);
    EXPECT_EQ(newEmitter(bc, request::OpcodeEncoding::standard).prefix(), c.want);
  }
}

TEST(EmitterPrefix, AgreesWithTheRescanningRule) {
  // The fixed seed gives the same strings on every run, so a reported trial number can be
  // reproduced.
  std::mt19937 rng(12345);
  // Four characters and lengths of 0 to 5 make strings such as "_r1" common. Arbitrary characters
  // would hardly ever block a prefix, and the comparison would then show little.
  const char alphabet[] = {'_', 'r', '1', 'x'};
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<std::string> strings(rng() % 6);
    for (auto& s : strings) {
      s.resize(rng() % 6);
      for (auto& ch : s) ch = alphabet[rng() % 4];
    }
    // The views point into the strings above, which must stay alive and unchanged until both
    // prefixes are computed.
    std::vector<std::string_view> views(strings.begin(), strings.end());
    bytecode::Bytecode bc = withStrings({views});
    ASSERT_EQ(generatedNamePrefix(bc), naivePrefix(strings)) << "trial " << trial;
  }
}

TEST(EmitterOptions, DefaultsAndTheRequestsOwn) {
  bytecode::Bytecode bc = withStrings({{}});
  Emitter e = newEmitter(bc, request::OpcodeEncoding::roblox);
  EXPECT_TRUE(e.request().roblox());
  // The emitter refers to the caller's bytecode and keeps no copy, so the bytecode has to outlive
  // it.
  EXPECT_EQ(&e.code(), &bc);
  ASSERT_NE(e.request().detector(), nullptr);
  EXPECT_EQ(e.request().detector()->name, "roblox");
  EXPECT_FALSE(e.request().exact);
  EXPECT_TRUE(e.request().scriptName.empty());
  // Unsettled, the level is read from the bytecode once; a level the entry
  // settled is taken as it is.
  const bool scanned = e.isDefiniteO0();
  EXPECT_EQ(e.isDefiniteO0(), scanned);
  Emitter settled = newEmitter(bc, request::OpcodeEncoding::roblox);
  // Settling on the opposite of the scanned answer makes sure that the result below cannot come
  // from the scan.
  settled.settleOptimizeLevel(!scanned);
  EXPECT_EQ(settled.isDefiniteO0(), !scanned);

  // The script name loses its outer spaces and its inner space becomes an underscore, giving
  // "Leader_board". The type system "none" leaves the request without a detector, unlike the
  // roblox one above.
  auto request = request::makeDecompileRequest({}, {.scriptName = " Leader board ", .typeSystem = "none", .exact = true});
  ASSERT_TRUE(request.ok());
  const Emitter own = newEmitter(bc, *request);
  EXPECT_FALSE(own.request().roblox());
  EXPECT_EQ(own.request().scriptName.text(), "Leader_board");
  EXPECT_EQ(own.request().detector(), nullptr);
  EXPECT_TRUE(own.request().exact);
}

TEST(EmitterOptions, LineInfoAndDebugNames) {
  bytecode::Bytecode bc = withStrings({{}, {}});
  Emitter e = newEmitter(bc, request::OpcodeEncoding::standard);
  EXPECT_FALSE(e.hasAnyLineInfo());
  EXPECT_FALSE(e.hasAnyDebugName());
  // The bytecode changes after the emitter was made and has already answered false. The new
  // answers must therefore come from the current bytecode, and from a prototype other than the
  // first.
  bc.protos[1].lineInfo = {1};
  bc.protos[1].debugName = "f";
  EXPECT_TRUE(e.hasAnyLineInfo());
  EXPECT_TRUE(e.hasAnyDebugName());
  // An emitter made without bytecode has to throw here instead of following a missing pointer.
  EXPECT_THROW(Emitter{}.hasAnyLineInfo(), InternalFault);
}

// Constant table shared by the text tests.
enum : int {
  // The order matters: expected messages below spell out positions, such as 3 for kNum and 12 for
  // kVec3, and kCount, 22, is the first invalid index. Inserting an entry shifts those numbers.
  kNil, kTrue, kFalse, kNum, kNegZero, kPrint, kEnd, kGame, kWorkspace, kMyPart, kName, kQuoted,
  kVec3, kVec4, kVecNegZero, kImport3, kImport3Other, kImport1, kImport2End, kImport2Num, kTable, kClosure,
  kCount
};

// The count takes the top two bits and each id ten bits, so an id must stay below 1024 or it would
// spill into its neighbour. importPath(3, 7, 8, 9) gives 3228573705.
constexpr std::uint32_t importPath(std::uint32_t n, std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0) {
  return n << 30 | a << 20 | b << 10 | c;
}

bytecode::Proto textProto() {
  bytecode::Proto p;
  // Sized first, so that every entry can be set by its enumerator and ends up at the index the
  // tests use.
  p.constants.resize(kCount);
  p.constants[kNil] = bytecode::NilConstant{};
  p.constants[kTrue] = bytecode::BoolConstant{true};
  p.constants[kFalse] = bytecode::BoolConstant{false};
  p.constants[kNum] = bytecode::NumberConstant{42};
  p.constants[kNegZero] = bytecode::NumberConstant{-0.0};
  p.constants[kPrint] = bytecode::StringConstant{"print"};
  p.constants[kEnd] = bytecode::StringConstant{"end"};
  p.constants[kGame] = bytecode::StringConstant{"game"};
  p.constants[kWorkspace] = bytecode::StringConstant{"Workspace"};
  p.constants[kMyPart] = bytecode::StringConstant{"my part"};
  p.constants[kName] = bytecode::StringConstant{"Name"};
  p.constants[kQuoted] = bytecode::StringConstant{"a\"b\\"};
  p.constants[kVec3] = bytecode::VectorConstant{{1, 2, 3, 0}};
  p.constants[kVec4] = bytecode::VectorConstant{{1, 2, 3, 4}};
  // The fourth component is negative zero, which must count as zero and still give the
  // three-component form.
  p.constants[kVecNegZero] = bytecode::VectorConstant{{0.5, 0, 0, -0.0}};
  p.constants[kImport3] = bytecode::ImportConstant{importPath(3, kGame, kWorkspace, kMyPart)};
  p.constants[kImport3Other] = bytecode::ImportConstant{importPath(3, kGame, kWorkspace, kName)};
  // Ids 1000 and 999 lie beyond the table, but a count of 1 means they are never looked up.
  p.constants[kImport1] = bytecode::ImportConstant{importPath(1, kGame, 1000, 999)};
  p.constants[kImport2End] = bytecode::ImportConstant{importPath(2, kGame, kEnd)};
  // The second id names a number, so this path can match its instruction and still fail when the
  // name is read.
  p.constants[kImport2Num] = bytecode::ImportConstant{importPath(2, kGame, kNum)};
  p.constants[kTable] = bytecode::TableConstant{};
  p.constants[kClosure] = bytecode::ClosureConstant{0};
  return p;
}

// Fills in an instruction as if it had been decoded at word 0. That is why the next word is 2 for
// an opcode with an auxiliary word and 1 otherwise.
bytecode::Instruction make(int opcode, int a = 0, int d = 0, std::uint32_t aux = 0) {
  bytecode::Instruction ins;
  ins.op = static_cast<std::uint8_t>(opcode);
  ins.name = bytecode::opcodeName(opcode);
  ins.a = a;
  ins.d = d;
  // B and C are the low and high byte of the same 16 bits that hold D. For d = 300 they are 44 and
  // 1; for d = -5 they are 251 and 255.
  ins.b = d & 0xFF;
  ins.c = (d >> 8) & 0xFF;
  ins.aux = aux;
  ins.nextPC = bytecode::opcodeTables().auxFlags[static_cast<std::size_t>(opcode)] ? 2 : 1;
  return ins;
}

// The result is computed while the table is being built, so all calls of a table are finished
// before its first row is checked.
struct TextCase {
  Result<std::string> got;
  std::string want;  // the text, or the error message when wantError
  bool wantError;
};

// Checks one row. A failed ASSERT returns from this helper alone, so the rows after it are still
// checked, and the value or error is read only once it is known to exist.
void expectText(const TextCase& c, int row) {
  if (c.wantError) {
    ASSERT_FALSE(c.got.ok()) << "row " << row << " gave " << c.got.value();
    EXPECT_EQ(c.got.error().kind, ErrorKind::Decompile) << "row " << row;
    EXPECT_EQ(c.got.error().message, c.want) << "row " << row;
  } else {
    ASSERT_TRUE(c.got.ok()) << "row " << row << ": " << c.got.error().message;
    EXPECT_EQ(c.got.value(), c.want) << "row " << row;
  }
}

TEST(EmitterText, Literals) {
  bytecode::Bytecode bc;
  const bytecode::Proto p = textProto();
  Emitter e = newEmitter(bc, request::OpcodeEncoding::standard);
  // A zero fourth component selects Vector3.new and any other shown here vector.create, while a
  // plain negative zero keeps its sign. The index 4294967295 must appear unchanged in its message:
  // cut to 32 signed bits it would turn into -1, like the row before it.
  const TextCase cases[] = {
      {e.literal(kNil, p), "nil", false},
      {e.literal(kTrue, p), "true", false},
      {e.literal(kFalse, p), "false", false},
      {e.literal(kNum, p), "42", false},
      {e.literal(kNegZero, p), "-0.0", false},
      {e.literal(kPrint, p), "\"print\"", false},
      {e.literal(kQuoted, p), "\"a\\\"b\\\\\"", false},
      {e.literal(kVec3, p), "Vector3.new(1, 2, 3)", false},
      {e.literal(kVec4, p), "vector.create(1, 2, 3, 4)", false},
      {e.literal(kVecNegZero, p), "Vector3.new(0.5, 0, 0)", false},
      {e.literal(kImport3, p), "Nonliteral constant used as a literal", true},
      {e.literal(kTable, p), "Nonliteral constant used as a literal", true},
      {e.literal(kClosure, p), "Nonliteral constant used as a literal", true},
      {e.literal(kCount, p), "Invalid constant index 22", true},
      {e.literal(-1, p), "Invalid constant index -1", true},
      {e.literal(4294967295LL, p), "Invalid constant index 4294967295", true},
  };
  int row = 0;
  for (const auto& c : cases) expectText(c, row++);
}

TEST(EmitterText, ConstantsAndNames) {
  bytecode::Bytecode bc;
  const bytecode::Proto p = textProto();
  Emitter e = newEmitter(bc, request::OpcodeEncoding::standard);
  auto k = e.constant(kNum, p);
  ASSERT_TRUE(k.ok());
  // The result points into the prototype's own table, so it is valid only while that table lives
  // and is not resized.
  EXPECT_EQ(*k, &p.constants[kNum]);
  auto s = e.stringConstant(kMyPart, p);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value(), "my part");
  auto notString = e.stringConstant(kNum, p);
  ASSERT_FALSE(notString.ok());
  EXPECT_EQ(notString.error().message, "Expected string constant at index 3");

  // The plain opcodes use the whole auxiliary word: 0x10000 | 10 is 65546, which is out of range.
  // The userdata variants use only its low 16 bits, so the same word gives index 10, "Name". A
  // field that is no identifier falls back to brackets, but a method or global name has no such
  // form and fails.
  const TextCase cases[] = {
      {e.globalName(kPrint, p), "print", false},
      {e.globalName(kEnd, p), "Global name is not a Luau identifier", true},
      {e.globalName(kMyPart, p), "Global name is not a Luau identifier", true},
      {e.globalName(kNum, p), "Expected string constant at index 3", true},
      {e.globalName(500, p), "Invalid constant index 500", true},
      {e.methodName(p, make(bytecode::op::NAMECALL, 0, 0, kName)), "Name", false},
      {e.methodName(p, make(bytecode::op::NAMECALL, 0, 0, 0x10000 | kName)), "Invalid constant index 65546", true},
      {e.methodName(p, make(bytecode::op::NAMECALLUDATA, 0, 0, 0x10000 | kName)), "Name", false},
      {e.methodName(p, make(bytecode::op::NAMECALL, 0, 0, kEnd)), "Method name is not a Luau identifier", true},
      {e.methodName(p, make(bytecode::op::NAMECALL, 0, 0, kVec3)), "Expected string constant at index 12", true},
      {e.fieldSuffix(p, make(bytecode::op::GETTABLEKS, 0, 0, kName)), ".Name", false},
      {e.fieldSuffix(p, make(bytecode::op::SETTABLEKS, 0, 0, kMyPart)), "[\"my part\"]", false},
      {e.fieldSuffix(p, make(bytecode::op::GETTABLEKS, 0, 0, kEnd)), "[\"end\"]", false},
      {e.fieldSuffix(p, make(bytecode::op::GETUDATAKS, 0, 0, 0xFFFF0000u | kName)), ".Name", false},
      {e.fieldSuffix(p, make(bytecode::op::SETUDATAKS, 0, 0, 0x10000 | kWorkspace)), ".Workspace", false},
      {e.fieldSuffix(p, make(bytecode::op::SETTABLEKS, 0, 0, 0x10000 | kName)), "Invalid constant index 65546", true},
      {e.fieldSuffix(p, make(bytecode::op::GETTABLEKS, 0, 0, kTrue)), "Expected string constant at index 1", true},
  };
  int row = 0;
  for (const auto& c : cases) expectText(c, row++);
}

TEST(EmitterText, LoadExpressions) {
  bytecode::Bytecode bc;
  const bytecode::Proto p = textProto();
  Emitter e = newEmitter(bc, request::OpcodeEncoding::standard);
  // The constant index goes into D and the path into the auxiliary word, so each row can make the
  // two disagree.
  auto import = [](int d, std::uint32_t aux) { return make(bytecode::op::GETIMPORT, 0, d, aux); };
  // The rows also fix the order of the checks. A count of 0 reports the path length even though
  // the constant's count is 1, so the length is tested before the comparison. A constant that is
  // no import at all, such as kPrint, gives the same message as a mismatch.
  const TextCase cases[] = {
      {e.loadExpression(p, make(bytecode::op::GETGLOBAL, 0, 0, kPrint)), "print", false},
      {e.loadExpression(p, make(bytecode::op::GETGLOBAL, 0, 0, kEnd)), "Global name is not a Luau identifier", true},
      {e.loadExpression(p, import(kImport3, importPath(3, kGame, kWorkspace, kMyPart))),
       "game.Workspace[\"my part\"]", false},
      // only the third id differs
      {e.loadExpression(p, import(kImport3Other, importPath(3, kGame, kWorkspace, kMyPart))),
       "GETIMPORT disagrees with its import constant", true},
      // with one name, the unused id fields may differ
      {e.loadExpression(p, import(kImport1, importPath(1, kGame, 7, 3))), "game", false},
      // the count must agree as well
      {e.loadExpression(p, import(kImport3, importPath(2, kGame, kWorkspace, kMyPart))),
       "GETIMPORT disagrees with its import constant", true},
      {e.loadExpression(p, import(kPrint, importPath(1, kPrint))), "GETIMPORT disagrees with its import constant", true},
      {e.loadExpression(p, import(kImport1, importPath(0, kGame))), "Invalid import path length", true},
      {e.loadExpression(p, import(300, importPath(1, kGame))), "Invalid constant index 300", true},
      {e.loadExpression(p, import(-5, importPath(1, kGame))), "Invalid constant index -5", true},
      // a later name that is no identifier is bracketed, a first one fails
      {e.loadExpression(p, import(kImport2End, importPath(2, kGame, kEnd))), "game[\"end\"]", false},
      {e.loadExpression(p, import(kImport2Num, importPath(2, kGame, kNum))), "Expected string constant at index 3",
       true},
  };
  int row = 0;
  for (const auto& c : cases) expectText(c, row++);

  bytecode::Proto badFirst = p;
  // The constant and the instruction get the same path, so the comparison passes and the failure
  // comes from "end" as the first name.
  badFirst.constants[kImport1] = bytecode::ImportConstant{importPath(1, kEnd)};
  auto got = e.loadExpression(badFirst, import(kImport1, importPath(1, kEnd)));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "Global name is not a Luau identifier");
  // An id beyond the constant table.
  bytecode::Proto farId = p;
  // 1023 is the largest id that ten bits can hold. Both sides agree on it again, so the error is
  // about the id itself and not about a mismatch.
  farId.constants[kImport1] = bytecode::ImportConstant{importPath(2, kGame, 1023)};
  got = e.loadExpression(farId, import(kImport1, importPath(2, kGame, 1023)));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "Invalid constant index 1023");
}

}  // namespace
}  // namespace mordwyn::decompiler::function

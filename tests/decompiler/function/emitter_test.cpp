#include "decompiler/function/emitter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"

namespace mordwyn::decompiler {
namespace {

Bytecode withStrings(const std::vector<std::vector<std::string_view>>& perProto) {
  Bytecode bc;
  for (const auto& strings : perProto) {
    Proto p;
    p.Constants.push_back(NumberConstant{1});
    for (auto s : strings) p.Constants.push_back(StringConstant{s});
    bc.Protos.push_back(std::move(p));
  }
  return bc;
}

// The rule as stated: rescan from the start after every lengthening.
std::string naivePrefix(const std::vector<std::string>& strings) {
  std::string prefix = "r";
  for (bool again = true; again;) {
    again = false;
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
    Bytecode bc = withStrings(c.strings);
    EXPECT_EQ(NewEmitter(bc, OpcodeEncoding::standard).prefix(), c.want);
  }
}

TEST(EmitterPrefix, AgreesWithTheRescanningRule) {
  std::mt19937 rng(12345);
  const char alphabet[] = {'_', 'r', '1', 'x'};
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<std::string> strings(rng() % 6);
    for (auto& s : strings) {
      s.resize(rng() % 6);
      for (auto& ch : s) ch = alphabet[rng() % 4];
    }
    std::vector<std::string_view> views(strings.begin(), strings.end());
    Bytecode bc = withStrings({views});
    ASSERT_EQ(generatedNamePrefix(bc), naivePrefix(strings)) << "trial " << trial;
  }
}

TEST(EmitterOptions, DefaultsAndTheRequestsOwn) {
  Bytecode bc = withStrings({{}});
  Emitter e = NewEmitter(bc, OpcodeEncoding::roblox);
  EXPECT_TRUE(e.request().roblox());
  EXPECT_EQ(&e.code(), &bc);
  ASSERT_NE(e.request().detector(), nullptr);
  EXPECT_EQ(e.request().detector()->Name, "roblox");
  EXPECT_FALSE(e.request().exact);
  EXPECT_TRUE(e.request().scriptName.empty());
  // Unsettled, the level is read from the bytecode once; a level the entry
  // settled is taken as it is.
  const bool scanned = e.isDefiniteO0();
  EXPECT_EQ(e.isDefiniteO0(), scanned);
  Emitter settled = NewEmitter(bc, OpcodeEncoding::roblox);
  settled.settleOptimizeLevel(!scanned);
  EXPECT_EQ(settled.isDefiniteO0(), !scanned);

  auto request = MakeDecompileRequest({}, {.scriptName = " Leader board ", .typeSystem = "none", .exact = true});
  ASSERT_TRUE(request.ok());
  const Emitter own = NewEmitter(bc, *request);
  EXPECT_FALSE(own.request().roblox());
  EXPECT_EQ(own.request().scriptName, "Leader_board");
  EXPECT_EQ(own.request().detector(), nullptr);
  EXPECT_TRUE(own.request().exact);
}

TEST(EmitterOptions, LineInfoAndDebugNames) {
  Bytecode bc = withStrings({{}, {}});
  Emitter e = NewEmitter(bc, OpcodeEncoding::standard);
  EXPECT_FALSE(e.hasAnyLineInfo());
  EXPECT_FALSE(e.hasAnyDebugName());
  bc.Protos[1].LineInfo = {1};
  bc.Protos[1].DebugName = "f";
  EXPECT_TRUE(e.hasAnyLineInfo());
  EXPECT_TRUE(e.hasAnyDebugName());
  EXPECT_THROW(Emitter{}.hasAnyLineInfo(), InternalFault);
}

// Constant table shared by the text tests.
enum : int {
  kNil, kTrue, kFalse, kNum, kNegZero, kPrint, kEnd, kGame, kWorkspace, kMyPart, kName, kQuoted,
  kVec3, kVec4, kVecNegZero, kImport3, kImport3Other, kImport1, kImport2End, kImport2Num, kTable, kClosure,
  kCount
};

constexpr std::uint32_t importPath(std::uint32_t n, std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0) {
  return n << 30 | a << 20 | b << 10 | c;
}

Proto textProto() {
  Proto p;
  p.Constants.resize(kCount);
  p.Constants[kNil] = NilConstant{};
  p.Constants[kTrue] = BoolConstant{true};
  p.Constants[kFalse] = BoolConstant{false};
  p.Constants[kNum] = NumberConstant{42};
  p.Constants[kNegZero] = NumberConstant{-0.0};
  p.Constants[kPrint] = StringConstant{"print"};
  p.Constants[kEnd] = StringConstant{"end"};
  p.Constants[kGame] = StringConstant{"game"};
  p.Constants[kWorkspace] = StringConstant{"Workspace"};
  p.Constants[kMyPart] = StringConstant{"my part"};
  p.Constants[kName] = StringConstant{"Name"};
  p.Constants[kQuoted] = StringConstant{"a\"b\\"};
  p.Constants[kVec3] = VectorConstant{{1, 2, 3, 0}};
  p.Constants[kVec4] = VectorConstant{{1, 2, 3, 4}};
  p.Constants[kVecNegZero] = VectorConstant{{0.5, 0, 0, -0.0}};
  p.Constants[kImport3] = ImportConstant{importPath(3, kGame, kWorkspace, kMyPart)};
  p.Constants[kImport3Other] = ImportConstant{importPath(3, kGame, kWorkspace, kName)};
  p.Constants[kImport1] = ImportConstant{importPath(1, kGame, 1000, 999)};
  p.Constants[kImport2End] = ImportConstant{importPath(2, kGame, kEnd)};
  p.Constants[kImport2Num] = ImportConstant{importPath(2, kGame, kNum)};
  p.Constants[kTable] = TableConstant{};
  p.Constants[kClosure] = ClosureConstant{0};
  return p;
}

Instruction make(int opcode, int a = 0, int d = 0, std::uint32_t aux = 0) {
  Instruction ins;
  ins.Op = static_cast<std::uint8_t>(opcode);
  ins.Name = opcodeName(opcode);
  ins.A = a;
  ins.D = d;
  ins.B = d & 0xFF;
  ins.C = (d >> 8) & 0xFF;
  ins.Aux = aux;
  ins.NextPC = opcodeTables().auxFlags[static_cast<std::size_t>(opcode)] ? 2 : 1;
  return ins;
}

struct TextCase {
  Result<std::string> got;
  std::string want;  // the text, or the error message when wantError
  bool wantError;
};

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
  Bytecode bc;
  const Proto p = textProto();
  Emitter e = NewEmitter(bc, OpcodeEncoding::standard);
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
  Bytecode bc;
  const Proto p = textProto();
  Emitter e = NewEmitter(bc, OpcodeEncoding::standard);
  auto k = e.constant(kNum, p);
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(*k, &p.Constants[kNum]);
  auto s = e.stringConstant(kMyPart, p);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value(), "my part");
  auto notString = e.stringConstant(kNum, p);
  ASSERT_FALSE(notString.ok());
  EXPECT_EQ(notString.error().message, "Expected string constant at index 3");

  const TextCase cases[] = {
      {e.globalName(kPrint, p), "print", false},
      {e.globalName(kEnd, p), "Global name is not a Luau identifier", true},
      {e.globalName(kMyPart, p), "Global name is not a Luau identifier", true},
      {e.globalName(kNum, p), "Expected string constant at index 3", true},
      {e.globalName(500, p), "Invalid constant index 500", true},
      {e.methodName(p, make(op::NAMECALL, 0, 0, kName)), "Name", false},
      {e.methodName(p, make(op::NAMECALL, 0, 0, 0x10000 | kName)), "Invalid constant index 65546", true},
      {e.methodName(p, make(op::NAMECALLUDATA, 0, 0, 0x10000 | kName)), "Name", false},
      {e.methodName(p, make(op::NAMECALL, 0, 0, kEnd)), "Method name is not a Luau identifier", true},
      {e.methodName(p, make(op::NAMECALL, 0, 0, kVec3)), "Expected string constant at index 12", true},
      {e.fieldSuffix(p, make(op::GETTABLEKS, 0, 0, kName)), ".Name", false},
      {e.fieldSuffix(p, make(op::SETTABLEKS, 0, 0, kMyPart)), "[\"my part\"]", false},
      {e.fieldSuffix(p, make(op::GETTABLEKS, 0, 0, kEnd)), "[\"end\"]", false},
      {e.fieldSuffix(p, make(op::GETUDATAKS, 0, 0, 0xFFFF0000u | kName)), ".Name", false},
      {e.fieldSuffix(p, make(op::SETUDATAKS, 0, 0, 0x10000 | kWorkspace)), ".Workspace", false},
      {e.fieldSuffix(p, make(op::SETTABLEKS, 0, 0, 0x10000 | kName)), "Invalid constant index 65546", true},
      {e.fieldSuffix(p, make(op::GETTABLEKS, 0, 0, kTrue)), "Expected string constant at index 1", true},
  };
  int row = 0;
  for (const auto& c : cases) expectText(c, row++);
}

TEST(EmitterText, LoadExpressions) {
  Bytecode bc;
  const Proto p = textProto();
  Emitter e = NewEmitter(bc, OpcodeEncoding::standard);
  auto import = [](int d, std::uint32_t aux) { return make(op::GETIMPORT, 0, d, aux); };
  const TextCase cases[] = {
      {e.loadExpression(p, make(op::GETGLOBAL, 0, 0, kPrint)), "print", false},
      {e.loadExpression(p, make(op::GETGLOBAL, 0, 0, kEnd)), "Global name is not a Luau identifier", true},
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

  Proto badFirst = p;
  badFirst.Constants[kImport1] = ImportConstant{importPath(1, kEnd)};
  auto got = e.loadExpression(badFirst, import(kImport1, importPath(1, kEnd)));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "Global name is not a Luau identifier");
  // An id beyond the constant table.
  Proto farId = p;
  farId.Constants[kImport1] = ImportConstant{importPath(2, kGame, 1023)};
  got = e.loadExpression(farId, import(kImport1, importPath(2, kGame, 1023)));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "Invalid constant index 1023");
}

}  // namespace
}  // namespace mordwyn::decompiler

// The per-opcode rules of the return-type walk, one instruction at a time.
#include "decompiler/inference/return_type_transfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "support/inferred_types.h"

namespace mordwyn::decompiler::inference {
namespace {

using testing::kind;
using testing::named;
// Registers in a fresh bench start as any, so an expected kAny can mean either "cleared" or "never
// typed"; tests that need to tell the two apart set another type first.
const types::InferredType kAny = kind(types::TypeKind::Any);
const types::InferredType kNum = kind(types::TypeKind::Number);
const types::InferredType kStr = kind(types::TypeKind::String);

// Builds a decoded instruction by hand, so a rule can be run without assembling bytecode. The B, C
// and D operands share the same bits, and callers that need a D value have to pass it split into
// two bytes, as loadk does.
bytecode::Instruction insn(std::uint8_t opcode, int a, int b = 0, int c = 0, std::uint32_t aux = 0, int pc = 0) {
  bytecode::Instruction i;
  i.op = opcode;
  i.name = bytecode::opcodeName(opcode);
  i.a = a;
  i.b = b;
  i.c = c;
  // The shift binds tighter than the or, so B is the low byte and C the high one: D = 300 arrives
  // as b = 44 and c = 1, and 44 | 256 gives 300 back. The cast makes 0xFFFF come out as -1.
  i.d = static_cast<std::int16_t>(b | c << 8);
  i.aux = aux;
  i.pc = pc;
  // An opcode with an aux word takes two code words, so the next instruction starts one word later
  // than usual.
  i.nextPC = pc + (bytecode::opcodeTables().auxFlags[opcode] ? 2 : 1);
  return i;
}

// LOADK's D operand; B and C are its two bytes.
bytecode::Instruction loadk(int a, int d, int pc = 0) { return insn(bytecode::op::LOADK, a, d & 255, (d >> 8) & 255, 0, pc); }

// Packs an import path: the part count goes in the top two bits, followed by up to three 10-bit
// constant indices from bit 20 downwards. {kMath, kFloor} is {8, 9}, giving 2 << 30 | 8 << 20 | 9
// << 10 = 0x80802400. At most three parts fit, because a fourth would shift by -10.
std::uint32_t importId(std::initializer_list<int> parts) {
  std::uint32_t id = static_cast<std::uint32_t>(parts.size()) << 30;
  int shift = 20;
  for (int p : parts) {
    id |= static_cast<std::uint32_t>(p) << shift;
    shift -= 10;
  }
  return id;
}

// Each enumerator is the index of its constant in constantsProto, so the order here decides what a
// K operand or an import part refers to. kCount, 15, is both the list's size and the first index
// outside it.
enum K : int { kPart, kNumber, kNil, kTrue, kVector, kImport, kTable, kClosure, kMath, kFloor, kInstance, kNew,
               kFind, kHandle, kSize, kCount };

bytecode::Proto constantsProto(int stackSize = 8) {
  bytecode::Proto p;
  p.stackSize = stackSize;
  // Zero filler: the rules get hand-built instructions, and the highest pc a test uses is 6, well
  // inside these 16 words.
  p.code.assign(16, 0);
  // Sizing the list first lets the lines below assign by index in whatever order they like.
  p.constants.resize(kCount);
  p.constants[kPart] = bytecode::StringConstant{"Part"};
  p.constants[kNumber] = bytecode::NumberConstant{2.5};
  p.constants[kNil] = bytecode::NilConstant{};
  p.constants[kTrue] = bytecode::BoolConstant{true};
  p.constants[kVector] = bytecode::VectorConstant{};
  // The id stores only the index kMath, so it does not matter that the string at that index is
  // filled in further down.
  p.constants[kImport] = bytecode::ImportConstant{importId({kMath})};
  p.constants[kTable] = bytecode::TableConstant{};
  p.constants[kClosure] = bytecode::ClosureConstant{0};
  p.constants[kMath] = bytecode::StringConstant{"math"};
  p.constants[kFloor] = bytecode::StringConstant{"floor"};
  p.constants[kInstance] = bytecode::StringConstant{"Instance"};
  p.constants[kNew] = bytecode::StringConstant{"new"};
  p.constants[kFind] = bytecode::StringConstant{"FindFirstChild"};
  p.constants[kHandle] = bytecode::StringConstant{"Handle"};
  p.constants[kSize] = bytecode::StringConstant{"Size"};
  return p;
}

// A detector that answers a few questions and writes down every one asked.
struct RecordingDetector {
  std::vector<std::string> asked;
  // The callbacks capture this, so the RecordingDetector must stay in place and outlive every
  // detector made from it.
  types::ExternalTypeDetector detector() {
    types::ExternalTypeDetector d;
    d.name = "test";
    d.inferGlobalType = [this](const std::string& g) {
      asked.push_back("global " + g);
      return g == "workspace" ? types::TypeAnswer{named("Workspace")} : types::TypeAnswer{};
    };
    d.inferCallReturn = [this](const std::string& path, const std::vector<std::string>& args) {
      std::string line = "call " + path;
      // The brackets keep an argument with an empty text visible in the log as [], distinct from
      // no argument at all.
      for (const auto& a : args) line += " [" + a + "]";
      asked.push_back(line);
      // Echoes the first argument's text as the type name, so a result of Part proves that the
      // text loaded by LOADK reached the call.
      if (path == "Instance.new" && !args.empty() && !args[0].empty()) return types::TypeAnswer{named(args[0].c_str())};
      // The answer conflicts with the table on purpose: if the detector were asked first, the test
      // would see a string instead of a number.
      if (path == "math.floor") return types::TypeAnswer{kStr};  // never asked: the builtin table knows it
      // This is an answer that holds the None kind, unlike the empty answer below; the walk has to
      // treat both as nothing known.
      if (path == "math") return types::TypeAnswer{kind(types::TypeKind::None)};
      return types::TypeAnswer{};
    };
    d.inferMethodReturn = [this](const types::InferredType& receiver, const std::string& method,
                                 const std::vector<std::string>& args) {
      std::string line = "method " + receiver.annotation() + ":" + method;
      for (const auto& a : args) line += " [" + a + "]";
      asked.push_back(line);
      if (method == "FindFirstChild") return types::TypeAnswer{named("Instance", true)};
      return types::TypeAnswer{};
    };
    d.inferFieldType = [this](const types::InferredType& object, const std::string& field) {
      asked.push_back("field " + object.annotation() + "." + field);
      if (object.name == "Part" && field == "Size") return types::TypeAnswer{named("Vector3")};
      return types::TypeAnswer{};
    };
    return d;
  }
};

// One walk state over a frame, with the rules' context.
struct bench {
  // The context is built from the members declared before it, and declared is built from proto and
  // types. Members are initialised in declaration order, so f, proto, types, texts and declared
  // must stay above context.
  explicit bench(bytecode::Proto p = constantsProto(), const types::ExternalTypeDetector* detector = nullptr)
      : proto(std::move(p)), declared(proto, types), context{f, proto, detector, types, texts, declared} {
    // The state needs one type id for each register of the frame; a test that names a register
    // outside it through set or at gets an exception from the checked access.
    state.types.assign(static_cast<std::size_t>(proto.stackSize), TypeInterner::anyId);
  }
  // Changes only the type id. String and import records for the register stay as they were, unlike
  // after a write made by a rule.
  void set(int r, const types::InferredType& t) { state.types.at(static_cast<std::size_t>(r)) = types.intern(t); }
  const types::InferredType& at(int r) const { return types.at(state.types.at(static_cast<std::size_t>(r))); }
  // Whether a string-record table exists is read before the rule runs, so a table that the
  // instruction itself creates does not count for that instruction.
  void run(const bytecode::Instruction& ins) { applyReturnTypeTransfer(ins, state, state.strings.has_value(), context); }
  std::string stringRecord(int r) const {
    if (!state.strings) return "<none>";
    // Id 0 means the register has no record, which is reported the same way as having no table.
    const TextId id = state.strings->find(r);
    return id == 0 ? "<none>" : texts.at(id);
  }

  // The facts are empty until a test fills them, so an instruction that relies on them clears
  // nothing by default.
  flow::Facts f;
  bytecode::Proto proto;
  TypeInterner types;
  TextInterner texts;
  DeclaredLocalTypes declared;
  ReturnTypeContext context;
  ReturnTypeState state;
};

TEST(ConstantInferredType, EveryKindAndOutOfRange) {
  const bytecode::Proto p = constantsProto();
  struct Case {
    std::int64_t index;
    types::TypeKind want;
  };
  // The last two indices lie just outside either end of the list, -1 and 15, and must give any
  // instead of reading past it. An import constant is also any, since its type depends on what the
  // path resolves to.
  const Case cases[] = {{kPart, types::TypeKind::String},  {kNumber, types::TypeKind::Number},  {kNil, types::TypeKind::Nil},
                        {kTrue, types::TypeKind::Boolean}, {kVector, types::TypeKind::Vector},  {kImport, types::TypeKind::Any},
                        {kTable, types::TypeKind::Table},  {kClosure, types::TypeKind::Function}, {-1, types::TypeKind::Any},
                        {kCount, types::TypeKind::Any}};
  for (const Case& c : cases) EXPECT_EQ(constantInferredType(p, c.index), kind(c.want)) << c.index;
}

// Register 0 holds a number, 1 a string, 2 an optional number, 3 an optional
// string, 4 any; the instruction writes register 5 (or the named one).
TEST(ReturnTypeTransfer, ValueOpcodes) {
  struct Case {
    const char* what;
    bytecode::Instruction ins;
    int reg;
    types::InferredType want;
  };
  // The reverse forms take the constant in B and the register in C, the other way round from ADDK.
  // Arithmetic gives a number only when both operands are plain numbers, so an optional one
  // already yields any. CONCAT runs from register B to C; with B = 3 and C = 2 the range is empty,
  // no operand spoils it, and the result is a string.
  const Case cases[] = {
      {"LOADNIL", insn(bytecode::op::LOADNIL, 5), 5, kind(types::TypeKind::Nil)},
      {"LOADB", insn(bytecode::op::LOADB, 5, 1), 5, kind(types::TypeKind::Boolean)},
      {"LOADN", insn(bytecode::op::LOADN, 5, 7), 5, kNum},
      {"LOADK string", loadk(5, kPart), 5, kStr},
      {"LOADK vector", loadk(5, kVector), 5, kind(types::TypeKind::Vector)},
      {"LOADK import", loadk(5, kImport), 5, kAny},
      {"LOADKX table", insn(bytecode::op::LOADKX, 5, 0, 0, kTable), 5, kind(types::TypeKind::Table)},
      {"MOVE", insn(bytecode::op::MOVE, 5, 3), 5, kind(types::TypeKind::String, true)},
      {"MOVE from outside the frame keeps A", insn(bytecode::op::MOVE, 0, 200), 0, kNum},
      {"NEWTABLE", insn(bytecode::op::NEWTABLE, 5), 5, kind(types::TypeKind::Table)},
      {"DUPTABLE", insn(bytecode::op::DUPTABLE, 5, kTable), 5, kind(types::TypeKind::Table)},
      {"NEWCLOSURE", insn(bytecode::op::NEWCLOSURE, 5), 5, kind(types::TypeKind::Function)},
      {"DUPCLOSURE", insn(bytecode::op::DUPCLOSURE, 5, kClosure), 5, kind(types::TypeKind::Function)},
      {"NOT", insn(bytecode::op::NOT, 5, 4), 5, kind(types::TypeKind::Boolean)},
      {"LENGTH", insn(bytecode::op::LENGTH, 5, 4), 5, kNum},
      {"MINUS of a number", insn(bytecode::op::MINUS, 5, 0), 5, kNum},
      {"MINUS of an optional number", insn(bytecode::op::MINUS, 5, 2), 5, kAny},
      {"MINUS from outside the frame", insn(bytecode::op::MINUS, 5, 9), 5, kAny},
      {"ADD of numbers", insn(bytecode::op::ADD, 5, 0, 0), 5, kNum},
      {"IDIV of numbers", insn(bytecode::op::IDIV, 5, 0, 0), 5, kNum},
      {"MUL with an optional number", insn(bytecode::op::MUL, 5, 0, 2), 5, kAny},
      {"SUB with a string", insn(bytecode::op::SUB, 5, 0, 1), 5, kAny},
      {"ADDK with a number constant", insn(bytecode::op::ADDK, 5, 0, kNumber), 5, kNum},
      {"ADDK with a string constant", insn(bytecode::op::ADDK, 5, 0, kPart), 5, kAny},
      {"IDIVK out of the constant list", insn(bytecode::op::IDIVK, 5, 0, 250), 5, kAny},
      {"SUBRK with a number", insn(bytecode::op::SUBRK, 5, kNumber, 0), 5, kNum},
      {"DIVRK with a string constant", insn(bytecode::op::DIVRK, 5, kPart, 0), 5, kAny},
      {"DIVRK of any", insn(bytecode::op::DIVRK, 5, kNumber, 4), 5, kAny},
      {"CONCAT of a number and a string", insn(bytecode::op::CONCAT, 5, 0, 1), 5, kStr},
      {"CONCAT over an optional string", insn(bytecode::op::CONCAT, 5, 1, 3), 5, kAny},
      {"CONCAT past the frame", insn(bytecode::op::CONCAT, 5, 7, 8), 5, kAny},
      {"CONCAT of no registers", insn(bytecode::op::CONCAT, 5, 3, 2), 5, kStr},
      {"GETTABLEKS without a detector", insn(bytecode::op::GETTABLEKS, 5, 0, 0, kSize), 5, kAny},
      {"GETIMPORT without a detector", insn(bytecode::op::GETIMPORT, 5, 0, 0, importId({kMath})), 5, kAny},
      {"GETGLOBAL has no rule", insn(bytecode::op::GETGLOBAL, 0, 0, 0, kPart), 0, kAny},
  };
  for (const Case& c : cases) {
    // A new bench per case keeps one instruction's writes out of the next case.
    bench b;
    b.set(0, kNum);
    b.set(1, kStr);
    b.set(2, kind(types::TypeKind::Number, true));
    b.set(3, kind(types::TypeKind::String, true));
    b.f.writes.slot(c.ins.pc).add(c.ins.a);  // what the facts say GETGLOBAL writes
    b.run(c.ins);
    EXPECT_EQ(b.at(c.reg), c.want) << c.what;
  }
}

TEST(ReturnTypeTransfer, StringRecordsFollowMovesAndDieOnWrites) {
  bench b;
  b.run(loadk(1, kPart));
  // The move copies both the type and the text record, and the two registers are independent
  // afterwards: overwriting register 1 below leaves the record of register 2 alone.
  b.run(insn(bytecode::op::MOVE, 2, 1));
  EXPECT_EQ(b.at(1), kStr);
  EXPECT_EQ(b.at(2), kStr);
  EXPECT_EQ(b.stringRecord(1), "Part");
  EXPECT_EQ(b.stringRecord(2), "Part");
  b.run(loadk(1, kNumber));
  EXPECT_EQ(b.stringRecord(1), "<none>") << "a write forgets the old value's text";
  EXPECT_EQ(b.stringRecord(2), "Part");
  b.run(insn(bytecode::op::MOVE, 2, 1));
  EXPECT_EQ(b.stringRecord(2), "<none>") << "a move of a register without a record leaves none";
  EXPECT_EQ(b.at(2), kNum);
}

// The blocks share one recorder but each has its own bench, so register state starts fresh while
// the log keeps growing. The list at the end therefore depends on the order of the blocks.
TEST(ReturnTypeTransfer, CallsAskTheBuiltinTableThenTheDetector) {
  RecordingDetector rec;
  const types::ExternalTypeDetector detector = rec.detector();
  {
    bench b(constantsProto(), &detector);
    b.run(insn(bytecode::op::GETIMPORT, 0, 0, 0, importId({kMath, kFloor})));
    // B = 2 means one argument and C = 2 one result, as both operands are stored plus one. The
    // import itself was asked about as a global, but no "call math.floor" line may appear in the
    // log.
    b.run(insn(bytecode::op::CALL, 0, 2, 2));
    EXPECT_EQ(b.at(0), kNum) << "math.floor comes from the builtin table";
  }
  {
    bench b(constantsProto(), &detector);
    b.run(insn(bytecode::op::GETIMPORT, 0, 0, 0, importId({kInstance, kNew})));
    b.run(loadk(1, kPart));
    b.run(insn(bytecode::op::CALL, 0, 2, 2));
    EXPECT_EQ(b.at(0), named("Part"));
  }
  {
    // Without a string-record table at the call no argument texts are passed.
    bench b(constantsProto(), &detector);
    b.run(insn(bytecode::op::GETIMPORT, 0, 0, 0, importId({kInstance, kNew})));
    // No LOADK has run on this bench, so there is no string table, the argument list is empty, and
    // the detector's Instance.new branch gives no answer.
    b.run(insn(bytecode::op::CALL, 0, 2, 2));
    EXPECT_EQ(b.at(0), kAny);
  }
  {
    bench b(constantsProto(), &detector);
    b.set(1, named("Model"));
    // NAMECALL puts the method in register 2 and the receiver in register 3, so the explicit
    // arguments start at register 4.
    b.run(insn(bytecode::op::NAMECALL, 2, 1, 0, kFind));
    EXPECT_EQ(b.at(3), named("Model")) << "the receiver moves to A + 1";
    b.run(loadk(4, kHandle));
    // B = 3 counts the receiver and "Handle", yet the log shows only [Handle]: the receiver is
    // passed separately, not as an argument text.
    b.run(insn(bytecode::op::CALL, 2, 3, 2));
    EXPECT_EQ(b.at(2), named("Instance", true));
  }
  {
    bench b(constantsProto(), &detector);
    b.set(0, named("Part"));
    b.run(insn(bytecode::op::GETTABLEKS, 1, 0, 0, kSize));
    b.set(2, named("Part", true));
    b.run(insn(bytecode::op::GETTABLEKS, 3, 2, 0, kSize));
    // The aux word is 0x7000E. Its low 16 bits are 14, which is kSize; used whole it would be
    // index 458766, far outside the constants.
    b.run(insn(bytecode::op::GETUDATAKS, 4, 0, 0, 0x70000u | kSize));
    EXPECT_EQ(b.at(1), named("Vector3"));
    EXPECT_EQ(b.at(3), kAny) << "an optional object is not asked about";
    EXPECT_EQ(b.at(4), named("Vector3")) << "the userdata key is the low 16 bits";
    b.run(insn(bytecode::op::GETIMPORT, 5, 0, 0, importId({kMath})));
    EXPECT_EQ(b.at(5), kAny);
    b.run(insn(bytecode::op::CALL, 5, 1, 2));
    EXPECT_EQ(b.at(5), kAny) << "an answer of nothing known counts as none";
  }
  // No argument texts without a string-record table at the call.
  const std::vector<std::string> want = {"global math.floor", "global Instance.new", "call Instance.new [Part]",
                                         "global Instance.new", "call Instance.new",
                                         "method Model:FindFirstChild [Handle]", "field Part.Size",
                                         "field Part.Size", "global math", "call math"};
  // Comparing the whole log also proves what was not asked: the builtin call, and the field of the
  // optional Part, would each add a line.
  EXPECT_EQ(rec.asked, want);
}

// C is the result count plus one, and 0 means an open number of results. Only the first result
// gets the inferred type; the other registers that the call writes become any.
TEST(ReturnTypeTransfer, CallResultCounts) {
  struct Case {
    const char* what;
    int c;
    std::vector<types::InferredType> want;  // registers 0 to 3 after the call
  };
  const types::InferredType str = kStr;
  const Case cases[] = {
      {"C = 0 clears A to the end of the frame", 0, {kAny, kAny, kAny, kAny}},
      {"C = 1 changes nothing", 1, {kNum, str, str, str}},
      {"C = 2 types A", 2, {kNum, str, str, str}},
      {"C = 3 types A and clears A + 1", 3, {kNum, kAny, str, str}},
  };
  for (const Case& c : cases) {
    // The frame has exactly the four registers compared, so the C = 0 case can be checked up to
    // its last register.
    bench b(constantsProto(4));
    for (int r = 0; r < 4; ++r) b.set(r, kStr);
    b.run(insn(bytecode::op::GETIMPORT, 0, 0, 0, importId({kMath, kFloor})));
    // Without a detector GETIMPORT left register 0 as any, so a number is needed to tell
    // "unchanged" from "cleared".
    if (c.c == 1) b.set(0, kNum);
    b.run(insn(bytecode::op::CALL, 0, 1, c.c));
    for (int r = 0; r < 4; ++r) EXPECT_EQ(b.at(r), c.want[static_cast<std::size_t>(r)]) << c.what << " r" << r;
    if (c.c == 1) {
      EXPECT_TRUE(b.state.importPaths && b.state.importPaths->find(0) != 0) << "records on A stay";
    }
  }
}

TEST(ReturnTypeTransfer, FallbackClearsWritesAndDefinitions) {
  bench b;
  for (int r = 0; r < 8; ++r) b.set(r, kStr);
  // An open GETVARARGS defines registers the facts do not list as written,
  // and a loop latch writes loop variables it does not define.
  const bytecode::Instruction varargs = insn(bytecode::op::GETVARARGS, 2, 0, 0, 0, 3);
  // Registers 2 and 3 appear only in defs and register 7 below only in writes. All three must
  // become any, so the fallback has to use both sets.
  b.f.defs.slot(3).add(2);
  b.f.defs.slot(3).add(3);
  b.run(varargs);
  const bytecode::Instruction latch = insn(bytecode::op::FORGLOOP, 5, 0, 0, 1, 6);
  // The instruction's A is 5, but register 5 keeps its string: the fallback goes by the facts, not
  // by the operand.
  b.f.writes.slot(6).add(7);
  b.run(latch);
  const std::vector<types::TypeKind> want = {types::TypeKind::String, types::TypeKind::String, types::TypeKind::Any, types::TypeKind::Any,
                                      types::TypeKind::String, types::TypeKind::String, types::TypeKind::String, types::TypeKind::Any};
  for (int r = 0; r < 8; ++r) EXPECT_EQ(b.at(r).kind, want[static_cast<std::size_t>(r)]) << "r" << r;
}

TEST(ReturnTypeTransfer, DeclaredLocalTypesReplaceWritesAtTheirPosition) {
  bytecode::Proto p = constantsProto();
  // Each entry gives a type, a register and then its position. Register 9 lies outside the
  // 8-register frame and must do no harm, and register 2 has two entries at position 1, to show
  // which one wins.
  p.localTypes = {{"Part", 2, 4, 9}, {"number", 9, 4, 9}, {"any", 3, 4, 9}, {"string", 2, 1, 9}, {"Part?", 2, 1, 9}};
  bench b(std::move(p));
  b.run(insn(bytecode::op::GETGLOBAL, 2, 0, 0, kPart, 4));
  // GETGLOBAL has no rule of its own, so the facts decide what it writes. With register 2 listed,
  // the declared Part takes the place of the any that the fallback would leave.
  b.f.writes.slot(4).add(2);
  b.f.writes.slot(4).add(3);
  b.run(insn(bytecode::op::GETGLOBAL, 2, 0, 0, kPart, 4));
  EXPECT_EQ(b.at(2), named("Part"));
  // Register 3 is written at position 4, where its only entry says any; keeping that entry would
  // lose the table type.
  b.run(insn(bytecode::op::NEWTABLE, 3, 0, 0, 0, 4));
  EXPECT_EQ(b.at(3), kind(types::TypeKind::Table)) << "an any entry is not kept";
  b.run(insn(bytecode::op::LOADN, 2, 0, 0, 0, 5));
  EXPECT_EQ(b.at(2), kNum) << "the entry holds only at its own position";
  // LOADN alone would give a number here, so the optional Part can only come from the entry at
  // position 1.
  b.run(insn(bytecode::op::LOADN, 2, 0, 0, 0, 1));
  EXPECT_EQ(b.at(2), named("Part", true)) << "a later entry for the pair replaces an earlier one";
}

}  // namespace
}  // namespace mordwyn::decompiler::inference

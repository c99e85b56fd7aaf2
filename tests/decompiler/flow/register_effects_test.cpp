/*
 * Pins down what single instructions do to registers and where jumps land. The usage cases build
 * one instruction by hand and compare the sets it reads, defines and writes for a given frame
 * size; an open list counts as defined up to the top of the frame but not as written. The
 * insWritesReg cases ask about one register at a time, without a frame size, so open lists have no
 * upper end there. The jumpTarget cases place encoded words in a small code array, because a jump
 * may be carried on by the JUMPX word it lands on.
 */
#include "decompiler/flow/register_effects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"

namespace mordwyn::decompiler::flow {
namespace {

// Builds an instruction from its operands without encoding a word. An opcode outside the flag
// table must not be passed, as it is used as an index.
bytecode::Instruction make(int opcode, int a = 0, int b = 0, int c = 0, std::uint32_t aux = 0, int pc = 0) {
  bytecode::Instruction ins;
  ins.pc = pc;
  ins.op = static_cast<std::uint8_t>(opcode);
  ins.name = bytecode::opcodeName(opcode);
  ins.a = a;
  ins.b = b;
  ins.c = c;
  // D covers the same bits as B (low byte) and C (high byte), read as signed: b = 254 and c = 255
  // give 0xFFFE, which is -2.
  ins.d = static_cast<std::int16_t>(static_cast<std::uint16_t>(b | (c << 8)));
  ins.aux = aux;
  // An opcode with an extra word takes up two positions, so the next instruction starts two
  // further on.
  ins.nextPC = pc + (bytecode::opcodeTables().auxFlags[static_cast<std::size_t>(opcode)] ? 2 : 1);
  return ins;
}

// D is set after make, replacing the value put together from B and C, so a negative offset can be
// given directly.
bytecode::Instruction jumpIns(int opcode, int pc, int d) {
  bytecode::Instruction ins = make(opcode, 0, 0, 0, 0, pc);
  ins.d = d;
  return ins;
}

using Regs = std::vector<int>;

// The stack field is the frame size, which decides where open lists end; aux holds the second
// register for compare jumps such as JUMPIFEQ and plays other parts elsewhere.
struct UsageCase {
  int op;
  int a, b, c;
  std::uint32_t aux;
  int stack;
  Regs uses, defs, writes;
};

TEST(Usage, EffectsPerOpcodeGroup) {
  using namespace bytecode::op;
  // Counts are stored plus one and 0 means open. CALL with A = 3, B = 1, C = 3 reads the function
  // in 3 and keeps 3 - 1 = 2 results, in 3 and 4. With B = 0 and C = 0 in a frame of 6 it reads
  // and defines 3 to 5, but writes stays empty because the number of results is unknown. If A is
  // beyond the frame, as with A = 5 and a frame of 4, the open range is empty. SETLIST reads the
  // table in A as well as the values starting at B.
  const UsageCase cases[] = {
      // register loads write A and read nothing
      {LOADNIL, 3, 0, 0, 0, 8, {}, {3}, {3}},
      {LOADK, 7, 1, 0, 0, 8, {}, {7}, {7}},
      {GETIMPORT, 2, 0, 0, 0x40000000, 8, {}, {2}, {2}},
      {DUPTABLE, 1, 0, 0, 0, 8, {}, {1}, {1}},
      {GETGLOBAL, 0, 0, 0, 5, 8, {}, {0}, {0}},
      {MOVE, 1, 4, 0, 0, 8, {4}, {1}, {1}},
      {SETGLOBAL, 2, 0, 0, 1, 8, {2}, {}, {}},
      {SETUPVAL, 5, 0, 0, 0, 8, {5}, {}, {}},
      {GETTABLE, 0, 1, 2, 0, 8, {1, 2}, {0}, {0}},
      {GETTABLEKS, 0, 3, 0, 9, 8, {3}, {0}, {0}},
      {GETUDATAKS, 4, 4, 0, 0, 8, {4}, {4}, {4}},
      {SETTABLE, 0, 1, 2, 0, 8, {0, 1, 2}, {}, {}},
      {SETTABLEN, 3, 1, 7, 0, 8, {1, 3}, {}, {}},
      {ADD, 0, 1, 2, 0, 8, {1, 2}, {0}, {0}},
      {IDIV, 5, 5, 6, 0, 8, {5, 6}, {5}, {5}},
      {OR, 2, 3, 4, 0, 8, {3, 4}, {2}, {2}},
      {ADDK, 0, 1, 9, 0, 8, {1}, {0}, {0}},
      {ORK, 0, 6, 9, 0, 8, {6}, {0}, {0}},
      {LENGTH, 2, 1, 0, 0, 8, {1}, {2}, {2}},
      {SUBRK, 0, 9, 3, 0, 8, {3}, {0}, {0}},
      {DIVRK, 1, 200, 2, 0, 8, {2}, {1}, {1}},
      {CONCAT, 0, 1, 3, 0, 8, {1, 2, 3}, {0}, {0}},
      {CONCAT, 0, 4, 3, 0, 8, {}, {0}, {0}},
      {NAMECALL, 2, 1, 0, 7, 8, {1}, {2, 3}, {2, 3}},
      {NAMECALLUDATA, 255, 1, 0, 7, 8, {1}, {255}, {255}},
      // calls: B counts the function and its arguments, C the results plus one
      {CALL, 3, 0, 0, 0, 6, {3, 4, 5}, {3, 4, 5}, {}},
      {CALL, 3, 2, 1, 0, 6, {3, 4}, {}, {}},
      {CALL, 3, 1, 3, 0, 6, {3}, {3, 4}, {3, 4}},
      {CALLFB, 0, 3, 2, 0, 6, {0, 1, 2}, {0}, {0}},
      {CALL, 5, 0, 0, 0, 4, {}, {}, {}},
      {RETURN, 0, 1, 0, 0, 4, {}, {}, {}},
      {RETURN, 0, 0, 0, 0, 4, {0, 1, 2, 3}, {}, {}},
      {RETURN, 2, 3, 0, 0, 4, {2, 3}, {}, {}},
      {SETLIST, 1, 2, 3, 1, 8, {1, 2, 3}, {}, {}},
      {SETLIST, 1, 2, 1, 1, 8, {1}, {}, {}},
      {SETLIST, 1, 2, 0, 1, 5, {1, 2, 3, 4}, {}, {}},
      // tests
      {JUMPIF, 4, 0, 0, 0, 8, {4}, {}, {}},
      {JUMPXEQKS, 1, 0, 0, 200, 8, {1}, {}, {}},
      {JUMPXEQKNIL, 6, 0, 0, 0x80000000u, 8, {6}, {}, {}},
      {JUMPIFEQ, 1, 0, 0, 4, 5, {1, 4}, {}, {}},
      {JUMPIFNOTLT, 3, 0, 0, 0, 5, {0, 3}, {}, {}},
      // loop preparations read the three control registers; latches do nothing here
      {FORNPREP, 2, 0, 0, 0, 8, {2, 3, 4}, {}, {}},
      {FORGPREP_NEXT, 0, 0, 0, 0, 8, {0, 1, 2}, {}, {}},
      {FORNLOOP, 2, 0, 0, 0, 8, {}, {}, {}},
      {FORGLOOP, 2, 0, 0, 2, 8, {}, {}, {}},
      {GETVARARGS, 2, 0, 0, 0, 2, {}, {}, {}},
      {GETVARARGS, 2, 0, 0, 0, 5, {}, {2, 3, 4}, {}},
      {GETVARARGS, 1, 1, 0, 0, 5, {}, {}, {}},
      {GETVARARGS, 1, 3, 0, 0, 5, {}, {1, 2}, {1, 2}},
      {NEWCLOSURE, 4, 0, 0, 0, 8, {}, {4}, {4}},
      // no register effects
      {JUMP, 0, 0, 0, 0, 8, {}, {}, {}},
      {JUMPX, 3, 3, 3, 0, 8, {}, {}, {}},
      {FASTCALL2, 1, 2, 3, 4, 8, {}, {}, {}},
      {CLOSEUPVALS, 0, 0, 0, 0, 8, {}, {}, {}},
      {CAPTURE, 0, 1, 0, 0, 8, {}, {}, {}},
      {PREPVARARGS, 0, 0, 0, 0, 8, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(bytecode::opcodeName(c.op)) + " A=" + std::to_string(c.a) + " B=" + std::to_string(c.b) +
                 " C=" + std::to_string(c.c) + " S=" + std::to_string(c.stack));
    auto got = usage({}, c.stack, make(c.op, c.a, c.b, c.c, c.aux));
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got->uses.members(), c.uses);
    EXPECT_EQ(got->defs.members(), c.defs);
    EXPECT_EQ(got->writes.members(), c.writes);
    // A write must also be a definition. The reverse need not hold: GETVARARGS with B = 0, A = 2
    // and a frame of 5 defines 2 to 4 and writes nothing.
    EXPECT_TRUE(got->writes.andNot(got->defs).isZero());
  }
}

// Fixed counts are cut at register 255, not at the frame size of 254. CALL at 250 with B = 10
// would read 250 to 259, and C = 9 would write the eight registers 250 to 257; both sets end at
// 255.
TEST(Usage, RegistersBeyond255AreDropped) {
  auto got = usage({}, 254, make(bytecode::op::NAMECALL, 255, 0, 0, 1));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->defs.members(), Regs{255});
  got = usage({}, 254, make(bytecode::op::CALL, 250, 10, 9, 0));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->uses.members(), (Regs{250, 251, 252, 253, 254, 255}));
  EXPECT_EQ(got->writes.members(), (Regs{250, 251, 252, 253, 254, 255}));
}

TEST(Usage, CompareJumpRegisterMustLieInTheFrame) {
  struct Case {
    int op;
    std::uint32_t aux;
    int stack;
    const char* want;
  };
  const Case cases[] = {
      {bytecode::op::JUMPIFEQ, 5, 5, "Invalid register 5 (stack size 5)"},
      {bytecode::op::JUMPIFNOTLE, 0xFFFFFFFFu, 10, "Invalid register 4294967295 (stack size 10)"},
      {bytecode::op::JUMPIFLT, 0, 0, "Invalid register 0 (stack size 0)"},
  };
  for (const auto& c : cases) {
    auto got = usage({}, c.stack, make(c.op, 0, 0, 0, c.aux));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().kind, ErrorKind::Decompile);
    EXPECT_EQ(got.error().message, c.want);
  }
  // The constant compares never treat Aux as a register.
  EXPECT_TRUE(usage({}, 1, make(bytecode::op::JUMPXEQKS, 0, 0, 0, 0xFFFF)).ok());
  EXPECT_TRUE(usage({}, 1, make(bytecode::op::JUMPXEQKN, 0, 0, 0, 0x80000007u)).ok());
}

// Of the three captures only the one of register 2 counts as a read. Register 4 is the one the
// closure itself is written to, and the last capture, with A = 2, names an upvalue and not a
// register. The record's key 10 has to equal the closure's own pc to be found.
TEST(Usage, ClosuresReadTheRegistersTheyCapture) {
  ClosureCaptureMap caps;
  bytecode::Instruction closure = make(bytecode::op::NEWCLOSURE, 4, 0, 0, 0, 10);
  ClosureCaptureInfo info;
  info.child = 1;
  info.captures = {make(bytecode::op::CAPTURE, 1, 4, 0, 0, 11), make(bytecode::op::CAPTURE, 0, 2, 0, 0, 12),
                   make(bytecode::op::CAPTURE, 2, 0, 0, 0, 13)};
  info.nextPC = 14;
  caps[10] = info;
  auto got = usage(caps, 8, closure);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->uses.members(), Regs{2});
  EXPECT_EQ(got->defs.members(), Regs{4});
  EXPECT_EQ(got->writes.members(), Regs{4});

  // The record is found by position only; a closure elsewhere uses nothing.
  bytecode::Instruction other = make(bytecode::op::DUPCLOSURE, 1, 0, 0, 0, 20);
  got = usage(caps, 8, other);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->uses.isZero());
  EXPECT_EQ(got->writes.members(), Regs{1});
}

// Loop instructions differ from usage here: FORNLOOP has no effects there, yet writes A to A + 2
// here. For FORGLOOP the low byte of aux counts the loop variables: 0x102 gives 2, so A = 5 writes
// the control register 7 and the variables 8 and 9, but not 5, 6 or 10. An open CALL at 10 writes
// 1000 too, since no frame size limits it.
TEST(InsWritesReg, OpenListsAndLoopRegisters) {
  using namespace bytecode::op;
  struct Case {
    bytecode::Instruction ins;
    std::vector<long long> yes, no;
  };
  const Case cases[] = {
      {make(CALL, 10, 1, 0), {10, 11, 250, 1000}, {9}},
      {make(CALL, 10, 1, 1), {}, {9, 10, 11}},
      {make(CALL, 10, 1, 3), {10, 11}, {9, 12}},
      {make(CALLFB, 0, 1, 2), {0}, {1}},
      {make(GETVARARGS, 3, 0), {3, 4, 300}, {2}},
      {make(GETVARARGS, 3, 1), {}, {2, 3}},
      {make(GETVARARGS, 3, 3), {3, 4}, {5}},
      {make(FORGLOOP, 5, 0, 0, 0x102), {7, 8, 9}, {5, 6, 10}},
      {make(FORNLOOP, 5), {5, 6, 7}, {4, 8}},
      {make(FORGPREP_INEXT, 1), {1, 2, 3}, {0, 4}},
      {make(NAMECALL, 2, 1, 0, 3), {2, 3}, {1, 4}},
      {make(MOVE, 1, 4), {1}, {4}},
      {make(DIVRK, 6, 1, 2), {6}, {1, 2}},
      {make(DUPCLOSURE, 0), {0}, {1}},
      {make(SETTABLE, 0, 1, 2), {}, {0, 1, 2}},
      {make(SETLIST, 0, 1, 0, 1), {}, {0, 1, 2}},
      {make(RETURN, 0, 0), {}, {0}},
      {make(FASTCALL, 1, 2), {}, {1}},
  };
  for (const auto& c : cases) {
    for (long long r : c.yes) EXPECT_TRUE(insWritesReg(c.ins, r)) << c.ins.name << " r" << r;
    for (long long r : c.no) EXPECT_FALSE(insWritesReg(c.ins, r)) << c.ins.name << " r" << r;
  }
}

// In the Roblox encoding the opcode byte is multiplied by 227 modulo 256. Multiplying by 203
// undoes it, as 227 * 203 = 46081 = 180 * 256 + 1, so distinct opcodes keep distinct bytes.
std::uint32_t word(int opcode, bool roblox = false) {
  return static_cast<std::uint32_t>(roblox ? (opcode * 227) & 0xFF : opcode);
}

// A JUMPX word carrying the signed 24-bit offset e.
std::uint32_t jumpxWord(int e, bool roblox = false) {
  // The cast to unsigned comes before the shift, which then drops the top eight bits: -6 is
  // 0xFFFFFFFA and ends up as 0xFFFFFA in the upper 24 bits.
  return (static_cast<std::uint32_t>(e) << 8) | word(bytecode::op::JUMPX, roblox);
}

// A target is pc + 1 + D, and if a JUMPX word lies there, its offset is added in the same way,
// once. JUMP at 10 with D = 4 reaches 15; a JUMPX there with offset -20 leads to 15 + 1 - 20 = -4.
// Targets outside the code are returned as plain numbers, so callers have to check them.
TEST(JumpTarget, TargetsAndOneTrampoline) {
  struct Case {
    const char* what;
    bool roblox;
    std::vector<std::uint32_t> code;
    bytecode::Instruction ins;
    int want;
  };
  // The array is all NOP words, so a jump is carried on only where a row puts a JUMPX word; with
  // copies the array and leaves the shared one unchanged for the next row.
  std::vector<std::uint32_t> code(20, word(bytecode::op::NOP));
  auto with = [&](std::initializer_list<std::pair<int, std::uint32_t>> words) {
    auto c = code;
    for (auto [pc, w] : words) c[static_cast<std::size_t>(pc)] = w;
    return c;
  };
  // A JUMPX instruction takes its offset from the code word at its own pc, not from D, which is
  // why its rows pass D = 0. The word at 3 with offset 2 leads to 6, and the JUMPX word at 6 is
  // not followed further.
  const Case cases[] = {
      {"plain jump", false, code, jumpIns(bytecode::op::JUMP, 10, 4), 15},
      {"backward jump", false, code, jumpIns(bytecode::op::JUMPBACK, 10, -11), 0},
      {"trampoline into an invalid position", false, with({{15, jumpxWord(-20)}}), jumpIns(bytecode::op::JUMP, 10, 4), -4},
      {"only one trampoline", false, with({{15, jumpxWord(-6)}, {10, jumpxWord(2)}}), jumpIns(bytecode::op::JUMP, 10, 4), 10},
      {"JUMPX offset 0", false, with({{7, jumpxWord(0)}}), jumpIns(bytecode::op::JUMPX, 7, 0), 8},
      {"JUMPX to itself", false, with({{7, jumpxWord(-1)}}), jumpIns(bytecode::op::JUMPX, 7, 0), 7},
      {"JUMPX does not follow JUMPX", false, with({{3, jumpxWord(2)}, {6, jumpxWord(5)}}), jumpIns(bytecode::op::JUMPX, 3, 0), 6},
      {"test follows", false, with({{5, jumpxWord(10)}}), jumpIns(bytecode::op::JUMPIFNOT, 3, 1), 16},
      {"constant compare follows", false, with({{5, jumpxWord(10)}}), jumpIns(bytecode::op::JUMPXEQKNIL, 3, 1), 16},
      {"for prep follows", false, with({{5, jumpxWord(10)}}), jumpIns(bytecode::op::FORGPREP, 3, 1), 16},
      {"for latch follows", false, with({{5, jumpxWord(-5)}}), jumpIns(bytecode::op::FORNLOOP, 3, 1), 1},
      {"generic latch follows", false, with({{5, jumpxWord(-5)}}), jumpIns(bytecode::op::FORGLOOP, 3, 1), 1},
      {"non-jump is not followed", false, with({{5, jumpxWord(10)}}), jumpIns(bytecode::op::LOADK, 3, 1), 5},
      {"target past the end", false, code, jumpIns(bytecode::op::JUMP, 15, 10), 26},
      {"target before the start", false, code, jumpIns(bytecode::op::JUMP, 1, -5), -3},
      {"target at the end", false, code, jumpIns(bytecode::op::JUMP, 18, 1), 20},
      {"roblox trampoline", true, with({{15, jumpxWord(2, true)}}), jumpIns(bytecode::op::JUMP, 10, 4), 18},
      {"roblox: standard JUMPX byte is no trampoline", true, with({{15, jumpxWord(2)}}), jumpIns(bytecode::op::JUMP, 10, 4), 15},
      {"standard: roblox JUMPX byte is no trampoline", false, with({{15, jumpxWord(2, true)}}), jumpIns(bytecode::op::JUMP, 10, 4),
       15},
      {"opcode byte 90 and above is not JUMPX", false, with({{15, 0xFFFFFF00u | 90u}}), jumpIns(bytecode::op::JUMP, 10, 4), 15},
  };
  for (const auto& c : cases) EXPECT_EQ(jumpTarget(c.code, c.roblox, c.ins), c.want) << c.what;
  // The Roblox byte of JUMPX is 105, and 67 decodes to 33 there.
  EXPECT_EQ(word(bytecode::op::JUMPX, true), 105u);
  // A standard JUMPX byte in Roblox code therefore stands for opcode 33, which is why the row with
  // that byte stays at 15.
  EXPECT_EQ((67u * 203u) & 0xFF, 33u);
}

// The offset is read from the code, so a JUMPX instruction needs a pc inside it. With one word
// only pc 0 would do; 1 and -1 throw instead of reading out of bounds, unlike a mere target
// outside the code.
TEST(JumpTarget, JumpxOutsideItsCodeIsAFault) {
  const std::vector<std::uint32_t> code{word(bytecode::op::RETURN)};
  EXPECT_THROW(jumpTarget(code, false, jumpIns(bytecode::op::JUMPX, 1, 0)), InternalFault);
  EXPECT_THROW(jumpTarget(code, false, jumpIns(bytecode::op::JUMPX, -1, 0)), InternalFault);
}

}  // namespace
}  // namespace mordwyn::decompiler::flow

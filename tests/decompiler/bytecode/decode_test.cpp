/*
 * Checks how decodeInstructions turns code words into instructions keyed by word position, with a
 * separate list of those positions in code order. An AUX word takes up a position but gets no
 * entry, so both skip it. Hand-built words cover the operand fields, AUX handling and errors, and
 * one program holding each opcode is decoded in the standard and the Roblox encoding to compare
 * the results.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "common/error.h"
#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/opcode_tables.h"

namespace mordwyn::decompiler::bytecode {
namespace {

// The opcode is the low byte, then a, b and c. D shares the bits of b and c: b = 254 and c = 255
// make 0xFFFE, which is -2 as a signed 16-bit value. Widening before the shifts keeps c from being
// shifted into the sign bit of int.
std::uint32_t word(std::uint8_t opcode, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  return opcode | std::uint32_t{a} << 8 | std::uint32_t{b} << 16 | std::uint32_t{c} << 24;
}

// isAux needs one entry per word. AUX words are data and must pass through unchanged; in the
// others just the low byte is replaced, so operands stay as they were.
std::vector<std::uint32_t> toRoblox(std::vector<std::uint32_t> code, const std::vector<bool>& isAux) {
  for (size_t i = 0; i < code.size(); ++i)
    if (!isAux[i]) code[i] = (code[i] & ~0xFFu) | encodeRobloxOpcode(static_cast<int>(code[i] & 0xFF));
  return code;
}

TEST(DecodeTest, OperandFields) {
  const std::vector<std::uint32_t> code = {word(5, 1, 254, 255), word(22, 0, 0, 0)};
  auto r = decodeInstructions(false, code);
  ASSERT_TRUE(r.ok()) << r.error().message;
  const Instruction& k = r->insts.at(0);
  EXPECT_EQ(k.name, "LOADK");
  EXPECT_EQ(k.op, op::LOADK);
  EXPECT_EQ(k.a, 1);
  EXPECT_EQ(k.b, 254);
  EXPECT_EQ(k.c, 255);
  EXPECT_EQ(k.d, -2);
  EXPECT_EQ(k.aux, 0u);
  EXPECT_EQ(k.nextPC, 1);
  const Instruction& ret = r->insts.at(1);
  EXPECT_EQ(ret.name, "RETURN");
  EXPECT_EQ(ret.a, 0);
  EXPECT_EQ(ret.b, 0);
  EXPECT_EQ(ret.c, 0);
  EXPECT_EQ(ret.d, 0);
  EXPECT_EQ(r->order, (std::vector<int>{0, 1}));
}

TEST(DecodeTest, SignedDBounds) {
  // D is the upper half of the word: 0x8000, 0x7FFF and 0xFFFF give the two ends of the signed
  // range and -1.
  const std::vector<std::uint32_t> code = {0x8000'0004u, 0x7FFF'0004u, 0xFFFF'0004u};
  auto r = decodeInstructions(false, code);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->insts.at(0).d, -32768);
  EXPECT_EQ(r->insts.at(1).d, 32767);
  EXPECT_EQ(r->insts.at(2).d, -1);
}

TEST(DecodeTest, AuxWordBelongsToItsInstruction) {
  // GETGLOBAL R3 with its AUX word, then RETURN.
  const std::vector<std::uint32_t> code = {word(op::GETGLOBAL, 3, 0, 0), 0xDEADBEEF, word(op::RETURN, 0, 1, 0)};
  auto r = decodeInstructions(false, code);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->order, (std::vector<int>{0, 2}));
  EXPECT_EQ(r->insts.size(), 2u);
  const Instruction& g = r->insts.at(0);
  EXPECT_EQ(g.name, "GETGLOBAL");
  EXPECT_EQ(g.aux, 0xDEADBEEFu);
  EXPECT_EQ(g.nextPC, 2);
  EXPECT_TRUE(g.hasAux());
  // Word 1 is the AUX word: find and count treat it as absent, get gives null and at throws.
  // Positions -1 and 3 lie just outside the code and must be handled as absent too.
  EXPECT_EQ(r->insts.find(1), r->insts.end());
  EXPECT_EQ(r->insts.get(1), nullptr);
  EXPECT_EQ(r->insts.count(1), 0u);
  EXPECT_THROW((void)r->insts.at(1), std::out_of_range);
  EXPECT_EQ(r->insts.find(-1), r->insts.end());
  EXPECT_EQ(r->insts.find(3), r->insts.end());
  ASSERT_NE(r->insts.find(2), r->insts.end());
  EXPECT_EQ(r->insts.find(2)->second.name, "RETURN");
  EXPECT_EQ(r->insts.find(2)->first, 2);
}

// Building a map whole or one instruction at a time refuses the same
// entries: a position before the previous instruction's end, or an
// instruction that ends where it starts.
TEST(DecodeTest, MapBuildingRefusesEntriesOutOfOrder) {
  auto ins = [](int pc, int nextPC) {
    Instruction i;
    i.pc = pc;
    i.nextPC = nextPC;
    return i;
  };
  // In turn: a start inside the previous instruction, a step backwards, an instruction of length
  // zero, and a negative start.
  const std::vector<std::vector<Instruction>> refused = {
      {ins(0, 2), ins(1, 2)}, {ins(2, 3), ins(0, 1)}, {ins(0, 1), ins(1, 1)}, {ins(-1, 0)}};
  for (const auto& list : refused) {
    std::vector<InstructionMap::Entry> entries;
    for (const Instruction& i : list) entries.push_back({i.pc, i});
    InstructionMap whole;
    EXPECT_THROW(whole.assign(entries), InternalFault);
    InstructionMap stepwise;
    EXPECT_THROW(
        {
          for (const Instruction& i : list) stepwise.append(i);
        },
        InternalFault);
  }
  InstructionMap gap;
  // Holes are allowed as long as the order holds. Word 1 belongs to the instruction at 0 and word
  // 2 to none; both give null, and size counts entries, not words.
  gap.assign({{0, ins(0, 2)}, {3, ins(3, 4)}});
  EXPECT_EQ(gap.size(), 2u);
  EXPECT_EQ(gap.get(1), nullptr);
  EXPECT_EQ(gap.get(2), nullptr);
  ASSERT_NE(gap.get(3), nullptr);
  EXPECT_EQ(gap.get(3)->nextPC, 4);
  EXPECT_EQ(gap.get(4), nullptr);
}

TEST(DecodeTest, Failures) {
  struct Case {
    std::vector<std::uint32_t> code;
    bool roblox;
    const char* message;
  };
  // An AUX word is missing when its instruction is the last word. The NAMECALL case shows that the
  // name in the message comes from the decoded opcode, not from the stored byte.
  const Case cases[] = {
      // Standard RETURN read as Roblox: 22 * 203 mod 256 = 114.
      {{word(22, 0, 0, 0)}, true, "Unknown opcode 114 at word 0"},
      {{word(op::RETURN, 0, 1, 0), word(90, 0, 0, 0)}, false, "Unknown opcode 90 at word 1"},
      {{word(255, 0, 0, 0)}, false, "Unknown opcode 255 at word 0"},
      {{word(op::GETGLOBAL, 0, 0, 0)}, false, "Missing AUX word for GETGLOBAL at word 0"},
      {{word(op::MOVE, 0, 1, 0), word(op::JUMPXEQKS, 0, 0, 0)}, false, "Missing AUX word for JUMPXEQKS at word 1"},
      {{word(encodeRobloxOpcode(op::NAMECALL), 0, 0, 0)}, true, "Missing AUX word for NAMECALL at word 0"},
  };
  for (const auto& c : cases) {
    auto r = decodeInstructions(c.roblox, c.code);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error().kind, ErrorKind::Decompile);
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(DecodeTest, EmptyCode) {
  auto r = decodeInstructions(true, std::span<const std::uint32_t>());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->insts.empty());
  EXPECT_TRUE(r->order.empty());
}

TEST(DecodeTest, LastOpcodeDecodesAndNextFails) {
  EXPECT_TRUE(decodeInstructions(false, std::vector<std::uint32_t>{word(89, 0, 0, 0)}).ok());
  EXPECT_EQ(decodeInstructions(false, std::vector<std::uint32_t>{word(89, 0, 0, 0)})->insts.at(0).name, "FASTPCALL");
  EXPECT_FALSE(decodeInstructions(false, std::vector<std::uint32_t>{word(90, 0, 0, 0)}).ok());
}

TEST(DecodeTest, RobloxEncodingOfEveryOpcodeDecodesToTheSameInstruction) {
  // RETURN is stored as 22 * 227 mod 256 = 130 (0x82).
  EXPECT_EQ(encodeRobloxOpcode(op::RETURN), 0x82);
  // Decoding multiplies by 203, which undoes 227 because 227 * 203 = 46081 = 180 * 256 + 1: 130 *
  // 203 mod 256 is 22 again.
  EXPECT_EQ(decodeOpcodeByte(0x82, true), op::RETURN);
  // One instruction of every opcode, AUX words being words the Roblox
  // encoding leaves alone even when their low byte looks like an opcode.
  std::vector<std::uint32_t> code;
  std::vector<bool> isAux;
  const auto& t = opcodeTables();
  for (int opc = 0; opc < opcodeCount; ++opc) {
    // a repeats the opcode so that the decoded entry can be matched to it below; b = 7 and c = 200
    // make D 0xC807, a negative value (-14329).
    code.push_back(word(static_cast<std::uint8_t>(opc), static_cast<std::uint8_t>(opc), 7, 200));
    isAux.push_back(false);
    if (t.auxFlags[static_cast<size_t>(opc)]) {
      code.push_back(0x1234'5600u | static_cast<std::uint32_t>(opc));
      isAux.push_back(true);
    }
  }
  auto standard = decodeInstructions(false, code);
  auto roblox = decodeInstructions(true, toRoblox(code, isAux));
  ASSERT_TRUE(standard.ok()) << standard.error().message;
  ASSERT_TRUE(roblox.ok()) << roblox.error().message;
  ASSERT_EQ(standard->order, roblox->order);
  // One entry per opcode: an AUX word decoded as an instruction would make the list longer.
  ASSERT_EQ(standard->order.size(), static_cast<size_t>(opcodeCount));
  for (int pc : standard->order) {
    const Instruction& s = standard->insts.at(pc);
    const Instruction& x = roblox->insts.at(pc);
    EXPECT_EQ(s.name, t.opcodeNames[s.op]);
    EXPECT_EQ(s.a, static_cast<int>(s.op));
    EXPECT_EQ(x.name, s.name);
    EXPECT_EQ(x.op, s.op);
    EXPECT_EQ(x.d, s.d);
    EXPECT_EQ(x.aux, s.aux);
    EXPECT_EQ(x.nextPC, s.nextPC);
  }
}

TEST(DecodeTest, JumpxOffsetLivesInTheCodeWord) {
  // E (bits 8-31, signed) is read from the word by the jump-target code; the
  // instruction still decodes all four operand fields.
  const std::vector<std::uint32_t> code = {0xFFFFFF00u | op::JUMPX};
  auto r = decodeInstructions(false, code);
  ASSERT_TRUE(r.ok());
  const Instruction& j = r->insts.at(0);
  EXPECT_EQ(j.name, "JUMPX");
  EXPECT_EQ(j.a, 255);
  EXPECT_EQ(j.d, -1);
  // The signed shift drops the opcode byte and keeps the sign, so 24 set bits give -1.
  EXPECT_EQ(static_cast<std::int32_t>(code[0]) >> 8, -1);
}

}  // namespace
}  // namespace mordwyn::decompiler::bytecode

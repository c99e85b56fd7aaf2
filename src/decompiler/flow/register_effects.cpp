/*
 * Translates the operand fields of one instruction into register sets and control targets. usage()
 * builds exact masks clipped to the frame, insWritesReg() answers for one register by plain
 * comparison without a frame size, and jumpTarget() works out where control goes. The first two
 * each switch over the opcode separately, so a change to the registers an opcode writes has to be
 * considered in both. No state is kept between calls.
 */
#include "decompiler/flow/register_effects.h"

#include <limits>

#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/opcode_tables.h"

namespace mordwyn::decompiler::flow {

namespace {

using namespace bytecode::op;

// Registers a..top of a frame of `stackSize` registers (empty when a >= top).
RegMask toTop(long long a, int stackSize) { return maskAbove(a, stackSize); }

// Registers a..b inclusive (empty when b < a).
RegMask span(long long a, long long b) { return maskAbove(a, b + 1); }

// Positions are summed as long long and narrowed only here, so a far target becomes the nearest
// int limit instead of wrapping round to a position that looks valid.
int clampPC(long long pc) {
  if (pc > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (pc < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(pc);
}

// For instructions that certainly fill each register they overwrite, so defs and writes are the
// same set.
RegisterEffects same(RegMask uses, RegMask written) { return {uses, written, written}; }

}  // namespace

Result<RegisterEffects> usage(const ClosureCaptureMap& captures, int stackSize, const bytecode::Instruction& ins) {
  const long long a = ins.a, b = ins.b, c = ins.c;
  switch (ins.op) {
    case LOADNIL: case LOADB: case LOADN: case LOADK: case LOADKX: case GETGLOBAL: case GETUPVAL:
    case GETIMPORT: case NEWTABLE: case DUPTABLE:
      return same({}, maskBit(a));
    case MOVE:
      return same(maskBit(b), maskBit(a));
    case SETGLOBAL: case SETUPVAL:
      return RegisterEffects{maskBit(a), {}, {}};
    case GETTABLE:
      return same(maskBits({b, c}), maskBit(a));
    case GETTABLEKS: case GETTABLEN: case GETUDATAKS:
      return same(maskBit(b), maskBit(a));
    case SETTABLE:
      return RegisterEffects{maskBits({a, b, c}), {}, {}};
    case SETTABLEKS: case SETTABLEN: case SETUDATAKS:
      return RegisterEffects{maskBits({a, b}), {}, {}};
    case ADD: case SUB: case MUL: case DIV: case MOD: case POW: case IDIV: case AND: case OR:
      return same(maskBits({b, c}), maskBit(a));
    case ADDK: case SUBK: case MULK: case DIVK: case MODK: case POWK: case IDIVK: case ANDK: case ORK:
    case NOT: case MINUS: case LENGTH:
      return same(maskBit(b), maskBit(a));
    case SUBRK: case DIVRK:
      return same(maskBit(c), maskBit(a));
    case CONCAT:
      return same(span(b, c), maskBit(a));
    case NAMECALL: case NAMECALLUDATA:
      // The method goes to a and the object to a + 1. With a = 255 the second register is out of
      // range and maskBits drops it.
      return same(maskBit(b), maskBits({a, a + 1}));
    case CALL: case CALLFB: {
      // b counts the function and its arguments: a = 4, b = 3 reads 4..6. With b = 0 the argument
      // list is open and runs to the frame top.
      const RegMask uses = b > 0 ? span(a, a + b - 1) : toTop(a, stackSize);
      // c is the result count plus one: a = 4, c = 3 writes 4..5, and c = 1 gives the empty span
      // 4..3.
      if (c > 0) return same(uses, span(a, a + c - 2));
      // With an open result list the old contents up to the frame top are lost, but how many
      // results arrive is unknown, so no register is reported as certainly written.
      return RegisterEffects{uses, toTop(a, stackSize), {}};
    }
    case RETURN:
      // b is the value count plus one, so b = 1 reads nothing and a = 2, b = 3 reads 2..3.
      return RegisterEffects{b > 0 ? span(a, a + b - 2) : toTop(a, stackSize), {}, {}};
    case SETLIST:
      // Reads the table in a as well as the values from b; c = 3 means the two values b and b + 1.
      return RegisterEffects{maskBit(a).or_(c > 0 ? span(b, b + c - 2) : toTop(b, stackSize)), {}, {}};
    case JUMPIF: case JUMPIFNOT: case JUMPXEQKNIL: case JUMPXEQKB: case JUMPXEQKN: case JUMPXEQKS:
      return RegisterEffects{maskBit(a), {}, {}};
    case JUMPIFEQ: case JUMPIFLE: case JUMPIFLT: case JUMPIFNOTEQ: case JUMPIFNOTLE: case JUMPIFNOTLT:
      // Compared as unsigned 64-bit numbers, with a negative frame size taken as 0, which refuses
      // every Aux register.
      if (static_cast<std::uint64_t>(ins.aux) >= static_cast<std::uint64_t>(stackSize < 0 ? 0 : stackSize))
        return Error::decompile(format("Invalid register %lld (stack size %d)",
                                       static_cast<long long>(static_cast<std::uint32_t>(ins.aux)), stackSize));
      return RegisterEffects{maskBits({a, static_cast<long long>(ins.aux)}), {}, {}};
    case FORNPREP: case FORGPREP: case FORGPREP_NEXT: case FORGPREP_INEXT:
      return RegisterEffects{maskBits({a, a + 1, a + 2}), {}, {}};
    case NEWCLOSURE: case DUPCLOSURE: {
      RegMask uses;
      // Upvalue captures name no register of this frame. A capture of the target register itself
      // is left out too, so a closure that captures itself does not count as reading what the
      // register held before. Without a record, uses stays empty.
      if (auto it = captures.find(ins.pc); it != captures.end())
        for (const bytecode::Instruction& cap : it->second.captures)
          if (kindOf(cap) != CaptureKind::upvalue && cap.b != ins.a) uses.add(cap.b);
      return same(uses, maskBit(a));
    }
    case GETVARARGS:
      if (b > 0) return same({}, span(a, a + b - 2));
      return RegisterEffects{{}, toTop(a, stackSize), {}};
    default:
      // An opcode without a case reports no effects rather than an error, so a new one that
      // touches registers is silently missed until it is listed.
      return RegisterEffects{};
  }
}

bool insWritesReg(const bytecode::Instruction& ins, long long reg) {
  const long long a = ins.a, b = ins.b, c = ins.c;
  switch (ins.op) {
    case LOADNIL: case LOADB: case LOADN: case LOADK: case LOADKX: case MOVE: case GETGLOBAL: case GETUPVAL:
    case GETIMPORT: case GETTABLE: case GETTABLEKS: case GETTABLEN: case GETUDATAKS: case NEWTABLE:
    case DUPTABLE: case NEWCLOSURE: case DUPCLOSURE: case ADD: case SUB: case MUL: case DIV: case MOD:
    case POW: case IDIV: case ADDK: case SUBK: case MULK: case DIVK: case MODK: case POWK: case IDIVK:
    case SUBRK: case DIVRK: case AND: case OR: case ANDK: case ORK: case CONCAT: case NOT: case MINUS:
    case LENGTH:
      return reg == a;
    case NAMECALL: case NAMECALLUDATA:
      return reg == a || reg == a + 1;
    case CALL: case CALLFB:
      // A fixed count of c = 1 leaves the empty range a..a - 1, so a call without results writes
      // nothing.
      return c == 0 ? reg >= a : (reg >= a && reg <= a + c - 2);
    case GETVARARGS:
      return b == 0 ? reg >= a : (reg >= a && reg <= a + b - 2);
    case FORNPREP: case FORGPREP: case FORGPREP_NEXT: case FORGPREP_INEXT: case FORNLOOP:
      return reg >= a && reg <= a + 2;
    case FORGLOOP:
      // The low byte of Aux is the number of loop variables, which follow the control register a +
      // 2. With a = 5 and a count of 2, this covers 7..9; the higher Aux bits must be masked off.
      return reg >= a + 2 && reg <= a + 2 + (ins.aux & 255);
    default:
      return false;
  }
}

int jumpTarget(std::span<const std::uint32_t> code, bool roblox, const bytecode::Instruction& ins) {
  const long long pc = ins.pc;
  const int opc = ins.op;
  // JUMPX keeps a signed 24-bit offset above its opcode byte, so the raw word is read instead of
  // ins.d. An offset of -3 at position 10 leads to 8.
  if (opc == JUMPX) {
    if (pc < 0 || static_cast<std::size_t>(pc) >= code.size())
      throw InternalFault(format("JUMPX at word %lld lies outside its code", pc));
    return clampPC(pc + (static_cast<std::int32_t>(code[static_cast<std::size_t>(pc)]) >> 8) + 1);
  }
  // Offsets count from the following word: pc = 4 with d = 3 gives 8.
  const long long t = pc + ins.d + 1;
  const bytecode::OpcodeTables& tables = bytecode::opcodeTables();
  const bool follows = tables.jumpOps.contains(ins) || tables.testOps.contains(ins) ||
                       tables.forPrepOps.contains(ins) || opc == FORNLOOP || opc == FORGLOOP;
  // The bounds test must come before the word at t is read. Other opcodes skip this step and get
  // the plain sum.
  if (follows && t >= 0 && static_cast<std::size_t>(t) < code.size()) {
    const std::uint32_t word = code[static_cast<std::size_t>(t)];
    // The trampoline's offset counts from its own position: one at 8 with offset 100 leads to 109.
    // A second JUMPX found there is not followed.
    if (bytecode::decodeOpcodeByte(word, roblox) == JUMPX) return clampPC(t + (static_cast<std::int32_t>(word) >> 8) + 1);
  }
  return clampPC(t);
}

}  // namespace mordwyn::decompiler::flow

// One decoded instruction.
#pragma once

#include <cstdint>
#include <string_view>

namespace mordwyn::decompiler::bytecode {

// Fields ordered to leave no padding: 48 bytes, decoded once per code word.
struct Instruction {
  int pc = 0;              // index of the instruction's first code word
  int a = 0;               // byte 1 of the word
  std::string_view name;   // the opcode's name from opcodeNames (static storage)
  int b = 0;               // byte 2
  int c = 0;               // byte 3
  int d = 0;               // high 16 bits as a signed number
  std::uint32_t aux = 0;   // the following code word for opcodes with an AUX word, else 0
  int nextPC = 0;          // PC + 1, or PC + 2 with an AUX word
  std::uint8_t op = 0;     // the opcode number in standard numbering; Name == opcodeNames[Op]

  bool is(std::uint8_t opcode) const { return op == opcode; }
  bool hasAux() const { return nextPC - pc == 2; }
};

}  // namespace mordwyn::decompiler::bytecode

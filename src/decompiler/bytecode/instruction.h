// One decoded instruction.
#pragma once

#include <cstdint>
#include <string_view>

namespace mordwyn::decompiler {

struct Instruction {
  int PC = 0;              // index of the instruction's first code word
  std::string_view Name;   // the opcode's name from opcodeNames (static storage)
  int A = 0;               // byte 1 of the word
  int B = 0;               // byte 2
  int C = 0;               // byte 3
  int D = 0;               // high 16 bits as a signed number
  std::uint32_t Aux = 0;   // the following code word for opcodes with an AUX word, else 0
  int NextPC = 0;          // PC + 1, or PC + 2 with an AUX word
  std::uint8_t Op = 0;     // the opcode number in standard numbering; Name == opcodeNames[Op]

  bool is(std::uint8_t opcode) const { return Op == opcode; }
  bool hasAux() const { return NextPC - PC == 2; }
};

}  // namespace mordwyn::decompiler

// Small functions for flow-fact tests, written as code words.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/facts.h"

namespace mordwyn::testing {

namespace op = decompiler::bytecode::op;
using decompiler::bytecode::Bytecode;
using decompiler::bytecode::Proto;

inline std::uint32_t abc(int opcode, int a, int b = 0, int c = 0) {
  return static_cast<std::uint32_t>(opcode) | static_cast<std::uint32_t>(a & 255) << 8 |
         static_cast<std::uint32_t>(b & 255) << 16 | static_cast<std::uint32_t>(c & 255) << 24;
}

// D is a signed 16-bit operand; a jump's target is its position + D + 1.
inline std::uint32_t ad(int opcode, int a, int d) {
  return static_cast<std::uint32_t>(opcode) | static_cast<std::uint32_t>(a & 255) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint16_t>(d)) << 16;
}

// JUMPX: a signed 24-bit offset above the opcode byte.
inline std::uint32_t jumpx(int e) {
  return static_cast<std::uint32_t>(op::JUMPX) | static_cast<std::uint32_t>(e) << 8;
}

inline Proto proto(std::vector<std::uint32_t> code, int stackSize = 8, int params = 0) {
  Proto p;
  p.stackSize = stackSize;
  p.parameters = params;
  p.code = std::move(code);
  return p;
}

inline Bytecode bytecodeOf(std::vector<Proto> protos) {
  Bytecode bc;
  bc.protos = std::move(protos);
  return bc;
}

inline decompiler::flow::FactSource sourceOf(const Bytecode& bc) {
  return decompiler::flow::FactSource{bc, false, nullptr, nullptr};
}

}  // namespace mordwyn::testing

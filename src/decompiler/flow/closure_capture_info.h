// The capture record of one closure instruction, as the flow facts keep it.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "decompiler/bytecode/instruction.h"
#include "decompiler/bytecode/opcode_tables.h"

namespace mordwyn::decompiler::flow {

// How a CAPTURE hands a value to the closure: a register by value, a
// register by reference, or one of the enclosing function's upvalues.
enum class CaptureKind : std::uint8_t { byValue = 0, byReference = 1, upvalue = 2 };

// The kind a CAPTURE's A operand names (0, 1 or 2; resolving a closure
// refuses any other). B is the register or the enclosing upvalue.
inline CaptureKind kindOf(const bytecode::Instruction& cap) {
  return cap.a == 1 ? CaptureKind::byReference : cap.a == 2 ? CaptureKind::upvalue : CaptureKind::byValue;
}

// The kind a CAPTURE's A operand names, or nothing for any other value (for
// code that reads CAPTUREs before a closure is resolved).
inline std::optional<CaptureKind> knownCaptureKind(const bytecode::Instruction& cap) {
  if (cap.a < 0 || cap.a > 2) return std::nullopt;
  return static_cast<CaptureKind>(cap.a);
}

// One NEWCLOSURE or DUPCLOSURE instruction resolved against its CAPTUREs.
struct ClosureCaptureInfo {
  int child = 0;                      // index into Bytecode::protos
  std::vector<bytecode::Instruction> captures;  // the CAPTUREs, in order (see kindOf)
  int nextPC = 0;                     // where the code continues after the last CAPTURE
};

// Capture records of one function, keyed by the closure instruction's position.
using ClosureCaptureMap = std::unordered_map<int, ClosureCaptureInfo>;

// Only these instructions have a capture record: a walk over every position
// asks the map at these alone.
inline bool isClosureOp(const bytecode::Instruction& ins) {
  return ins.op == bytecode::op::NEWCLOSURE || ins.op == bytecode::op::DUPCLOSURE;
}

}  // namespace mordwyn::decompiler::flow

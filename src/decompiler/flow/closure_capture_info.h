// The capture record of one closure instruction, as the flow facts keep it.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "decompiler/bytecode/instruction.h"

namespace mordwyn::decompiler {

// How a CAPTURE hands a value to the closure: a register by value, a
// register by reference, or one of the enclosing function's upvalues.
enum class captureKind : std::uint8_t { byValue = 0, byReference = 1, upvalue = 2 };

// The kind a CAPTURE's A operand names (0, 1 or 2; resolving a closure
// refuses any other). B is the register or the enclosing upvalue.
inline captureKind kindOf(const Instruction& cap) {
  return cap.A == 1 ? captureKind::byReference : cap.A == 2 ? captureKind::upvalue : captureKind::byValue;
}

// The kind a CAPTURE's A operand names, or nothing for any other value (for
// code that reads CAPTUREs before a closure is resolved).
inline std::optional<captureKind> knownCaptureKind(const Instruction& cap) {
  if (cap.A < 0 || cap.A > 2) return std::nullopt;
  return static_cast<captureKind>(cap.A);
}

// One NEWCLOSURE or DUPCLOSURE instruction resolved against its CAPTUREs.
struct closureCaptureInfo {
  int child = 0;                      // index into Bytecode::Protos
  std::vector<Instruction> captures;  // the CAPTUREs, in order (see kindOf)
  int nextPC = 0;                     // where the code continues after the last CAPTURE
};

// Capture records of one function, keyed by the closure instruction's position.
using closureCaptureMap = std::unordered_map<int, closureCaptureInfo>;

}  // namespace mordwyn::decompiler

// The capture record of one closure instruction, as the flow facts keep it.
#pragma once

#include <unordered_map>
#include <vector>

#include "decompiler/bytecode/instruction.h"

namespace mordwyn::decompiler {

// One NEWCLOSURE or DUPCLOSURE instruction resolved against its CAPTUREs.
struct closureCaptureInfo {
  int child = 0;                      // index into Bytecode::Protos
  std::vector<Instruction> captures;  // A: 0 by value, 1 by reference, 2 enclosing upvalue; B: register or upvalue
  int nextPC = 0;                     // where the code continues after the last CAPTURE
};

// Capture records of one function, keyed by the closure instruction's position.
using closureCaptureMap = std::unordered_map<int, closureCaptureInfo>;

}  // namespace mordwyn::decompiler

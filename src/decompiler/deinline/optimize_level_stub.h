// The optimisation level the bytecode was compiled with, as the decompile
// entry asks for it. This first form detects nothing.
#pragma once

#include <optional>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/decode.h"

namespace mordwyn::decompiler {

struct optimizeLevelDetection {
  int level = -1;  // -1: none detected, else 0, 1 or 2
  // Decoded instructions and position orders by prototype; an empty entry
  // (or a shorter list) means the prototype is decoded again when needed.
  std::vector<std::optional<InstructionMap>> decodedInsts;
  std::vector<std::vector<int>> decodedOrders;
};

// May rewrite prototypes of `bytecode` in place; never fails.
optimizeLevelDetection detectOptimizeLevelForDecompileWithDecoded(Bytecode& bytecode, bool roblox);

}  // namespace mordwyn::decompiler

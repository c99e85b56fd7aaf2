// Level detection as the decompile entry runs it: over one decoding of the
// bytecode, which it keeps matching the (possibly rewritten) bytecode.
#pragma once

#include "decompiler/bytecode/decoded_program.h"
#include "decompiler/deinline/optimize_level.h"

namespace mordwyn::testing {

inline decompiler::OptimizeLevel detectLevel(decompiler::Bytecode& bc, bool roblox,
                                             decompiler::DecodedProgram& program) {
  program = decompiler::DecodedProgram(bc, roblox);
  const decompiler::DecompileRequest request{.encoding = decompiler::encodingOf(roblox)};
  return decompiler::detectOptimizeLevelForDecompileWithDecoded(bc, request, program);
}

inline decompiler::OptimizeLevel detectLevel(decompiler::Bytecode& bc, bool roblox = false) {
  decompiler::DecodedProgram program;
  return detectLevel(bc, roblox, program);
}

}  // namespace mordwyn::testing

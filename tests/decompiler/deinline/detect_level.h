// Level detection as the decompile entry runs it: over one decoding of the
// bytecode, which it keeps matching the (possibly rewritten) bytecode.
#pragma once

#include "decompiler/bytecode/decoded_program.h"
#include "decompiler/deinline/optimize_level.h"

namespace mordwyn::testing {

inline decompiler::deinline::OptimizeLevel detectLevel(decompiler::bytecode::Bytecode& bc, bool roblox,
                                             decompiler::bytecode::DecodedProgram& program) {
  program = decompiler::bytecode::DecodedProgram(bc, roblox);
  const decompiler::request::DecompileRequest request{.encoding = decompiler::request::encodingOf(roblox)};
  return decompiler::deinline::detectLevelAndDeinline(bc, request, program);
}

inline decompiler::deinline::OptimizeLevel detectLevel(decompiler::bytecode::Bytecode& bc, bool roblox = false) {
  decompiler::bytecode::DecodedProgram program;
  return detectLevel(bc, roblox, program);
}

}  // namespace mordwyn::testing

// The optimisation level a script was compiled with, read from its bytecode.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/decoded_program.h"
#include "decompiler/request/decompile_request.h"

namespace mordwyn::decompiler::deinline {

// -1 (none detected), 0, 1 or 2.
struct OptimizeLevel {
  int value = -1;

  constexpr OptimizeLevel() = default;
  constexpr OptimizeLevel(int level) : value(level) {}
  constexpr operator int() const { return value; }

  // "--!optimize N" for 0 to 2, "" otherwise.
  std::string_view directive() const;
};

// The detection entry (detectOptimizeLevelForDecompileWithDecoded): detects
// the level of `bytecode`, parsed from the request's bytes, from `program`,
// its decoding in the request's encoding. On the way to level 2 it rewrites
// inlined copies of small functions back into calls and decodes the
// rewritten prototypes again, so the program still matches the bytecode.
// Never fails.
OptimizeLevel detectLevelAndDeinline(bytecode::Bytecode& bytecode, const request::DecompileRequest& request,
                                     bytecode::DecodedProgram& program);

}  // namespace mordwyn::decompiler::deinline

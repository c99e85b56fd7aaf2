// The optimisation level a script was compiled with, read from its bytecode.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/decode.h"
#include "decompiler/request/decompile_request.h"

namespace mordwyn::decompiler {

// -1 (none detected), 0, 1 or 2.
struct OptimizeLevel {
  int value = -1;

  constexpr OptimizeLevel() = default;
  constexpr OptimizeLevel(int level) : value(level) {}
  constexpr operator int() const { return value; }

  // "--!optimize N" for 0 to 2, "" otherwise.
  std::string_view Directive() const;
};

struct detectedOptimizeLevel {
  OptimizeLevel level;
  // The decoded instructions and position orders of every prototype, parallel
  // to Bytecode::Protos, in the form the Emitter caches them. An entry without
  // a map (a prototype the rewrite changed) must be decoded again; both lists
  // are empty when some prototype could not be decoded.
  std::vector<std::optional<InstructionMap>> decodedInsts;
  std::vector<std::vector<int>> decodedOrders;
};

// Detects the level of `bytecode`, parsed from the request's bytes and
// decoded in its encoding, and on the way to level 2 rewrites inlined copies
// of small functions back into calls. Never fails.
detectedOptimizeLevel detectOptimizeLevelForDecompileWithDecoded(Bytecode& bytecode, const DecompileRequest& request);

}  // namespace mordwyn::decompiler

// The one public way into the decompiler: the bytecode of one script in,
// Luau source text out, behind the process-wide result cache.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>
#include <string_view>

#include "common/result.h"

namespace mordwyn::decompiler {

// `smartTypes` is the type-system option as the host gave it; `parallel` is
// set when the caller runs on one of a rebuild's worker threads (it only
// keeps the flow facts from being computed on workers of their own). Fails
// with the type-system error or a DecompileError; errors are never cached.
Result<std::string> DecompileWithOptions(std::span<const std::uint8_t> bytecode, bool roblox,
                                         std::string_view scriptName, std::string_view smartTypes, bool exact,
                                         bool parallel);

// Empties the result cache; the next requests decompile again.
void ClearCache();

// The work behind a cache miss, with the script name already cleaned and the
// type-system name normalised. Runs on the calling thread.
Result<std::string> decompileUncachedWithMode(std::span<const std::uint8_t> bytecode, bool roblox,
                                              const std::string& scriptName, const std::string& smartTypes,
                                              bool exact, bool parallel);

// For tests of the dispatch form: decompiles without the cache with the
// given type system. With forceDispatch every function takes the dispatch
// form; dispatched counts the functions that took it.
struct dispatchProbe {
  bool forceDispatch = false;
  int dispatched = 0;
  std::vector<std::string> reasons;  // why each function that fell back was not structured
};
Result<std::string> decompileProbingDispatch(std::span<const std::uint8_t> bytecode, bool roblox, bool exact,
                                             dispatchProbe& probe, const std::string& smartTypes = "none");

}  // namespace mordwyn::decompiler

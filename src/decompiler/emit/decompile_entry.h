// The one public way into the decompiler: the bytecode of one script in,
// Luau source text out, behind the process-wide result cache.
#pragma once

#include <cstdint>
#include <span>
#include <string>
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

}  // namespace mordwyn::decompiler

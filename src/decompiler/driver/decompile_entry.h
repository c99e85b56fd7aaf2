// The one public way into the decompiler: the bytecode of one script in,
// Luau source text out, behind the process-wide result cache.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "decompiler/request/decompile_request.h"

namespace mordwyn::decompiler::driver {

// The request comes checked from makeDecompileRequest. Fails with a
// DecompileError; errors are never cached.
Result<std::string> decompileWithOptions(const request::DecompileRequest& request);

// Empties the result cache; the next requests decompile again.
void clearCache();

// The work behind a cache miss (decompileUncachedWithMode). Runs on the
// calling thread.
Result<std::string> decompileWithoutCache(const request::DecompileRequest& request);

// For tests of the dispatch form: decompiles without the cache. With
// forceDispatch every function takes the dispatch form; dispatched counts
// the functions that took it.
struct DispatchProbe {
  bool forceDispatch = false;
  int dispatched = 0;
  std::vector<std::string> reasons;  // why each function that fell back was not structured
};
Result<std::string> decompileProbingDispatch(const request::DecompileRequest& request, DispatchProbe& probe);

}  // namespace mordwyn::decompiler::driver

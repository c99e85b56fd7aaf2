// The statistics of a rebuild as the compact JSON text hosts receive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "reconstruction/reconstruct.h"

namespace mordwyn::core {

// {"decompiledCount":N,"fallbackCount":N,"removedBytecodeProperties":N,
//  "decompileFailures":[{"classId":N,"instanceIndex":N,"reason":"..."},...]}
// Strings escape <, >, &, U+2028 and U+2029 as \uXXXX, and every byte that
// is not valid UTF-8 becomes U+FFFD.
Result<std::string> marshalStats(std::int64_t fallbackCount, std::int64_t removedBytecodeProperties,
                                 std::int64_t decompiledCount,
                                 const std::vector<reconstruction::DecompileFailure>& failures);

Result<std::string> marshalStats(const reconstruction::Stats& stats);

}  // namespace mordwyn::core

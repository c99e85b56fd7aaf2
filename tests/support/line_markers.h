// Marker lines as the line passes meet them, shared by the tests that write
// emitted lines by hand.
#pragma once

#include <cstdint>
#include <string>

#include "decompiler/text/line_model.h"

namespace mordwyn::testing {

// A blank-line gap marker, as one whole line.
inline const std::string kGap(decompiler::text::lineGapSentinel);

// The exact-mode tag of source line `n`.
inline std::string tag(std::int64_t n) { return decompiler::text::makeExactLineTag(n); }

}  // namespace mordwyn::testing

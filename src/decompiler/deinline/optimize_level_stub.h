// The optimisation level the bytecode was compiled with, under the name the
// decompile entry asks for it.
#pragma once

#include "decompiler/deinline/optimize_level.h"

namespace mordwyn::decompiler {

using optimizeLevelDetection = detectedOptimizeLevel;

}  // namespace mordwyn::decompiler

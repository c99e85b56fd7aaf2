/*
 * Answers each request with level -1 and leaves the bytecode untouched.
 */
#include "decompiler/deinline/optimize_level_stub.h"

namespace mordwyn::decompiler {

optimizeLevelDetection detectOptimizeLevelForDecompileWithDecoded(Bytecode&, bool) { return {}; }

}  // namespace mordwyn::decompiler

/*
 * Answers each conditional test with a default match: matched false, join 0.
 */
#include "decompiler/emit/structuring_standin.h"

namespace mordwyn::decompiler {

Result<valueRegionMatch> valueRegion(Function&, block&, int, const Instruction&) { return valueRegionMatch{}; }

}  // namespace mordwyn::decompiler

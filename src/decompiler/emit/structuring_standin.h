// The loop and conditional structuring as the walker calls them. Until they exist, a program that needs
// them is reported as unstructured and its function then fails to
// decompile; straight-line code needs none of them.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/emit/function_state.h"
#include "decompiler/emit/region_walker.h"
#include "decompiler/expr/block.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler {

// A conditional test that computes a value; `matched` with the join pc.
struct valueRegionMatch {
  bool matched = false;
  int join = 0;
};
Result<valueRegionMatch> valueRegion(Function& fn, block& b, int end, const Instruction& ins);


}  // namespace mordwyn::decompiler

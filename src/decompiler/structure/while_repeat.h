// The text of while and repeat loops found by findLoop.
#pragma once

#include "common/result.h"
#include "decompiler/structure/structure_context.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::structure {

// The loop's lines at the level of the loop statement, the body walked one
// level deeper. A while body that ends in a break test and has no other
// condition becomes `repeat ... until`. A repeat loop whose latch is not a
// conditional test, or whose body never reaches it, is unstructured.
Result<text::Lines> emitLoop(StructureContext& fn, LoopInfo& loop);

}  // namespace mordwyn::decompiler::structure

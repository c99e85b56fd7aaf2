// Numeric and generic for loops: the header from the values the block holds
// for the loop registers, the loop variables (used directly, or copied into
// their registers when something outside the loop needs those), the body,
// and the code after the loop that depends on how it ended.
#pragma once

#include "common/result.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/expr/block.h"
#include "decompiler/structure/structure_context.h"

namespace mordwyn::decompiler::structure {

// The loop prepared by `prep` (FORNPREP or a FORGPREP form), written into the
// walker's block b of a region ending at `end`; the position where the walk
// goes on.
Result<int> forLoop(StructureContext& fn, expr::Block& b, int end, LoopInfo* enclosing, const bytecode::Instruction& prep);

}  // namespace mordwyn::decompiler::structure

// Loops closed by a back jump: which back jump closes the loop at a head,
// and whether the recorded source lines show a `while true` loop.
#pragma once

#include <optional>

#include "decompiler/structure/structure_context.h"

namespace mordwyn::decompiler::structure {

// The loop headed at `head` whose back jumps end by `end`: a while loop when
// the last back jump is a JUMPBACK, else a repeat loop; none when there is
// no such back jump or `enclosing` is this very loop.
std::optional<LoopInfo> findLoop(const StructureContext& fn, int head, int end, const LoopInfo* enclosing);

// The back jump sits above the loop's body in the source (above its head, or
// above the test at pc), so the loop was written `while true`.
bool isWhileTrueByLineInfo(const StructureContext& fn, const LoopInfo& loop, int pc);

}  // namespace mordwyn::decompiler::structure

// Do blocks: a stretch of a walk that must become "do ... end" because a
// CLOSEUPVALS inside it closes captured locals whose registers are used
// again after it, so that the two uses of each register are distinct locals.
#pragma once

#include <optional>

#include "decompiler/function/function_state.h"
#include "decompiler/structure/structure_context.h"

namespace mordwyn::decompiler::driver {

// The end of the do block that starts at pc in the walk of [start, end)
// inside `loop` (or none); nothing when no block starts there. Normal mode
// only. Never fails.
std::optional<int> findDoBlock(function::Function& fn, int pc, int start, int end, const structure::LoopInfo* loop);

}  // namespace mordwyn::decompiler::driver

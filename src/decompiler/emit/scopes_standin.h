// Scoped bodies and do blocks as the walker calls them. Until scopes are
// worked out, a body is a plain walk that declares nothing itself (the
// function's text declares its locals) and no stretch becomes a do block.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>

#include "common/result.h"
#include "decompiler/emit/function_state.h"
#include "decompiler/emit/region_walker.h"
#include "decompiler/flow/reg_mask.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler {

// The end of a do block that must start at pc; none when there is none.
std::optional<int> findDoBlock(Function& fn, int pc, int start, int end, const loopInfo* loop);

Result<regionResult> body(Function& fn, int start, int end, loopInfo* loop, int depth, int join, const regMask& extra,
                          const std::unordered_set<std::string>& excluded, const Lines& prologue);

}  // namespace mordwyn::decompiler

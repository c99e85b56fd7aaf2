// Scoped bodies: a structured body (a loop body, an if part, a do block)
// walked as a scope, with the generated locals its scope allows (function/scopes.h)
// declared in its lines.
#pragma once

#include "common/result.h"
#include "decompiler/function/function_state.h"
#include "decompiler/structure/structure_context.h"

namespace mordwyn::decompiler::driver {

// Walks [start, end) as a scope: the walk's lines after the scope's prologue
// lines, with the scope's registers (and its extra ones) declared except
// names it excludes, and declaresLocal set when a "local" line other than a
// prologue line starts the body's statements. Fails with the walk's and the
// naming's errors.
Result<structure::RegionResult> body(function::Function& fn, int start, int end, structure::LoopInfo* loop, int join, const structure::BodyScope& bodyScope);

}  // namespace mordwyn::decompiler::driver

// and/or expressions, if-then-else expressions and comparisons used as
// values: Luau compiles them into conditional jumps whose paths all end by
// writing one register. At every conditional test the region walker first
// asks whether the stretch from the test to its join is such a
// computation; if it is, the whole stretch becomes one Value defined at the
// join. The attempt is speculative: any refusal puts the block and the
// function state back as they were, and the walker then structures the
// test as a statement.
#pragma once

#include <optional>

#include "common/result.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/expr/block.h"
#include "decompiler/expr/condition_tree.h"
#include "decompiler/structure/structure_context.h"
#include "decompiler/structure/value_pick.h"

namespace mordwyn::decompiler::structure {

// Tries the value region opened by `test` in b, whose join must lie within
// `end`. On a match the target is defined in b and the result is the join,
// where the walk resumes; nothing when there is no match. Only errors of the
// final definition, and errors that are neither decompile nor
// unstructured-flow errors, are returned.
Result<std::optional<int>> valueRegion(StructureContext& fn, expr::Block& b, int end, const bytecode::Instruction& test);

// v reads exactly register r, as the plain text of that register.
Result<bool> rawRead(const expr::FunctionContext& fn, const expr::Value& v, int r);

// No lines, no open result list, nothing pending but the target.
bool valueClean(const expr::Block& b, int target);

}  // namespace mordwyn::decompiler::structure

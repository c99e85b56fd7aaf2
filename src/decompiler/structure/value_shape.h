// Whether the stretch from a conditional test to its join can compute one
// register as a value: decided on the flow facts and the block's pending
// values alone, since it is asked at every conditional test.
#pragma once

#include <optional>

#include "decompiler/bytecode/instruction.h"
#include "decompiler/expr/block.h"
#include "decompiler/structure/value_pick.h"

namespace mordwyn::decompiler::structure {

// `ins` is a truth test (JUMPIF, JUMPIFNOT) of register reg.
bool isTruthTestOf(const bytecode::Instruction& ins, int reg);

// The candidate opened by `test`, whose join must lie within `end`; none
// when the stretch cannot be a value region.
std::optional<ValueCandidate> valueShape(const expr::FunctionContext& fn, const expr::Block& b, int end, const bytecode::Instruction& test);

}  // namespace mordwyn::decompiler::structure

// The region walker: a range [start, end) of one function's instruction
// positions becomes statement lines.
//
// The walker, the loop and conditional structuring, the scoped bodies and the
// closure translation call one another (structuring and translation reach
// the walker and the driver through the function core's driver interface,
// function/function_driver.h); every such recursion goes through `region`,
// which counts its open walks on the function with a scoped guard and
// refuses to nest more than kMaxRegionNesting of them, and every child
// function goes through the driver, which bounds the nesting of functions.
// So the stack a walk needs is bounded by the two limits, whatever the
// input. A walk needs the emission driver installed on the function's
// emitter (emitPrototype installs it; see emission_driver.h).
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/function/function_state.h"
#include "decompiler/structure/structure_context.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::driver {

// One walk. `loop` is the innermost enclosing loop (or null), `join` -1 for
// the region's end, `untilTest` the back jump of a repeat loop whose
// condition the walk returns (or null). A walk that would be the 41st open
// one fails with the UnstructuredControlFlowError "Control flow is too deeply
// nested" before it looks at an instruction.
Result<structure::RegionResult> region(function::Function& fn, int start, int end, structure::LoopInfo* loop, bool allowLoops, int join,
                            const bytecode::Instruction* untilTest);

// The instruction that starts at pc and ends by `end`; otherwise the
// DecompileError "Branch splits an instruction at word %d".
Result<const bytecode::Instruction*> instructionAt(const function::Function& fn, int pc, int end);

// No control enters the instructions of [from, to) from outside that range.
bool dead(const function::Function& fn, int from, int to);

// The whole function: a walk over its code, then its text (`emit`).
Result<text::Lines> emitWhole(function::Function& fn);

}  // namespace mordwyn::decompiler::driver

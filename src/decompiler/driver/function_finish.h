// The function text assembly (finish): one function's statement lines
// become its complete text. It drops what the source never shows (the final
// "return", trailing gap markers), puts the prologue, hoisted local
// functions and box declarations in front, declares the locals, names those
// that hold closures after them and, for every function but the main one,
// wraps the lines in the header with its annotations and the closing "end"
// (in exact mode with the tag of the function's closing line).
//
// The driver calls it once per emission attempt after the walk: the
// structured emission with no prologue, the dispatch form with its setup
// lines. Writes only the emitter's record of the function's inferred
// return type.
#pragma once

#include "common/result.h"
#include "decompiler/function/function_state.h"
#include "decompiler/passes/closed_units.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::driver {

// Fails only with the errors of naming a register, which cannot occur for
// registers of the frame. `units` are the request's closed child functions.
Result<text::Lines> finishFunction(function::Function& fn, passes::ClosedUnits& units, text::Lines body,
                                   const text::Lines& prologue);

}  // namespace mordwyn::decompiler::driver

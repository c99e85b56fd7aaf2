// Emitting one function of a request's bytecode into lines of Luau text.
#pragma once

#include "common/result.h"
#include "decompiler/emit/emitter.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler {

// The lines of prototype `index`; for the main function (`main` set) after
// the whole-script passes. Fails with a DecompileError.
Result<Lines> EmitFunction(Emitter& e, int index, bool main);

}  // namespace mordwyn::decompiler

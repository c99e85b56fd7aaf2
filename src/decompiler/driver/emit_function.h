// Emitting one function of a request's bytecode into lines of Luau text.
#pragma once

#include <vector>

#include "common/result.h"
#include "decompiler/function/emitter.h"
#include "decompiler/function/function_state.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::driver {

// Prototypes nested deeper than this (counted from the main function) fail.
inline constexpr std::size_t kMaxFunctionNesting = 40;

// The lines of prototype `index`: for the main function (`main` set) its
// statements with their marker lines, as the whole-script passes and exact
// output take them; for any other the function text without gap markers.
// Fails with a DecompileError.
Result<text::Lines> emitFunction(function::Emitter& e, int index, bool main);

// One function's lines (the main function: its statements; any other: from
// "function(" to "end"). `bindings` null means the default bindings. An
// error that leaves it is never the dispatch trigger: a child that cannot
// be structured has already had its own fallback. Installs the emission
// driver on `e` (emission_driver.h) before anything is walked.
Result<text::Lines> emitPrototype(function::Emitter& e, int index, bool main, int base, const std::vector<function::UpvalueBinding>* bindings);

// The same with the bodies of child functions left closed (the request's
// closed units, emission_driver.h), and for any function but the main one its
// own body closed too: what a parent places, and what emitPrototype opens.
Result<text::Lines> emitClosed(function::Emitter& e, int index, bool main, int base, const std::vector<function::UpvalueBinding>* bindings);

// The default upvalue bindings of a prototype: one "box" per upvalue, named
// after its debug name when usable, else "<prefix>_up<i>".
std::vector<function::UpvalueBinding> defaultBindings(const function::Emitter& e, const bytecode::Proto& p);

}  // namespace mordwyn::decompiler::driver

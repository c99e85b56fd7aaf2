// By-reference captures, their exposure, and which captured registers are
// used again after a CLOSEUPVALS has closed them.
#pragma once

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/flow/facts.h"

namespace mordwyn::decompiler::flow::factsteps {

// Fills refs, captured, exposedIn, exposedOut, reused, reusedAtClose,
// reusedClosePCs and reusedCaptures of `f`, whose instructions, order,
// graph, closures, uses and writes are already set. `nodes` is the order
// followed by the exit.
void captureReuse(Facts& f, const bytecode::Proto& proto, const std::vector<int>& nodes);

}  // namespace mordwyn::decompiler::flow::factsteps

// By-reference captures, their exposure, and which captured registers are
// used again after a CLOSEUPVALS has closed them.
#pragma once

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/flow/facts.h"
#include "decompiler/flow/flat_graph.h"

namespace mordwyn::decompiler::flow::factsteps {

// Fills refs, captured, exposedIn, exposedOut, reused, reusedAtClose,
// reusedClosePCs and reusedCaptures of `f`, whose instructions, order,
// graph, closures, uses and writes are already set. `nodes` is the order
// followed by the exit; `graph`, when given, is the graph flattened over
// them, whose positions are all distinct.
void captureReuse(Facts& f, const bytecode::Proto& proto, const std::vector<int>& nodes, const FlatGraph* graph = nullptr);

}  // namespace mordwyn::decompiler::flow::factsteps

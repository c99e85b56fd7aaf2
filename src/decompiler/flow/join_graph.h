// The join of every branch: immediate post-dominators over a copy of the
// control-flow graph in which identical tail RETURNs lead to the last one
// and loops without a way out are given an edge to the exit.
#pragma once

#include <vector>

#include "decompiler/flow/facts.h"
#include "decompiler/flow/flat_graph.h"

namespace mordwyn::decompiler::flow::factsteps {

// `f` has its instructions, order, graph and back edges; `nodes` is the
// order followed by the exit; `graph`, when given, is f's graph flattened
// over `nodes`, searched when the joins need no changed copy of it.
PcMap<int> computeJoins(const Facts& f, const std::vector<int>& nodes, const FlatGraph* graph = nullptr);

}  // namespace mordwyn::decompiler::flow::factsteps

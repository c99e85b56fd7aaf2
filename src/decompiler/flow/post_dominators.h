// Immediate post-dominators: for every position from which the exit can be
// reached, the nearest position that every path from it to the exit passes.
#pragma once

#include <vector>

#include "decompiler/flow/flat_graph.h"
#include "decompiler/flow/pc_map.h"

namespace mordwyn::decompiler::flow {

// One entry of the backward search stack: a position and the index of its
// next predecessor to explore.
struct Frame {
  int node = 0;
  int idx = 0;
};

// The exit maps to itself; positions with no path to the exit are absent
// (ask with find or contains: a missing entry reads as 0, a real position).
// The search runs from `exitPc` over `preds`; `successors` must list the
// same edges forwards. `nodes` only sizes the working tables.
PcMap<int> postdominatorsWithPreds(const std::vector<int>& nodes, const PcLists& successors,
                                   const PcLists& preds, int exitPc);

// The same over the graph flattened for `nodes` (the exit among them), whose
// predecessor lists hold only nodes.
PcMap<int> postdominatorsOnGraph(const std::vector<int>& nodes, const FlatGraph& graph, int exitPc);

}  // namespace mordwyn::decompiler::flow

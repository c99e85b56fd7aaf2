// Register liveness (backward) and capture exposure (forward) over one
// function's control-flow graph. The caller builds the graph and every input
// set; these only iterate to the fixed point.
#pragma once

#include <cstdint>
#include <vector>

#include "decompiler/flow/edge_key.h"
#include "decompiler/flow/flat_graph.h"
#include "decompiler/flow/pc_map.h"

namespace mordwyn::decompiler::flow {

struct LivenessResult {
  PcMasks liveIn;   // registers live before each position; only non-empty sets
  PcMasks liveOut;  // registers live after each position; only non-empty sets
};

// `nodes`: the instruction positions in code order followed by the exit.
// Successors and predecessors that are not nodes are ignored. `kill` is the
// per-position set the value does not survive (the facts pass `defs`);
// `edgeKills` the registers an edge itself assigns.
LivenessResult liveness(const std::vector<int>& nodes, const PcLists& successors, const PcLists& preds,
                        const PcMasks& uses, const PcMasks& kill, const EdgeKillMap& edgeKills);
// The same over the graph already flattened for `nodes` (flattenGraph).
LivenessResult liveness(const std::vector<int>& nodes, const FlatGraph& graph, const PcMasks& uses, const PcMasks& kill,
                        const EdgeKillMap& edgeKills);

struct ExposureResult {
  PcMasks exposedIn;   // every position the solver visited, empty sets included
  PcMasks exposedOut;  // positions whose out-set became non-empty
  // Positions visited and edges followed: grows with the input's size, not
  // with its square; tests compare it against the input instead of timing.
  std::uint64_t steps = 0;
};

// Registers captured by reference by a closure that is still open. `opening`
// holds, per closure position, the registers it captures by reference;
// `closing`, per CLOSEUPVALS position, the registers it closes. The walk
// starts at `seed` and at every opening position; it follows the successor
// lists as given, so positions need not be nodes (the node list only sizes
// the result tables).
ExposureResult exposure(const std::vector<int>& nodes, const PcLists& successors, const PcLists& preds,
                        const PcMasks& opening, const PcMasks& closing, int seed);
// The same over the graph flattened for `nodes` (flattenSuccessors), for
// nodes that are distinct positions with every successor among them, and a
// seed and opening positions that are nodes.
ExposureResult exposure(const std::vector<int>& nodes, const FlatGraph& graph, const PcMasks& opening, const PcMasks& closing,
                        int seed);

}  // namespace mordwyn::decompiler::flow

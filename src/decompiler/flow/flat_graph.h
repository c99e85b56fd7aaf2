// FlatGraph: one function's control-flow graph over node numbers (places in
// the node list), as flat successor and predecessor lists.
//
// Liveness, the definition-use blocks and the post-dominator search all walk
// numbered nodes; the facts build this once per function and hand it to
// each, instead of every solver resolving positions to numbers on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decompiler/flow/pc_map.h"

namespace mordwyn::decompiler::flow {

struct FlatGraph {
  PcIndex index;  // position -> node number
  // Node i's successors are succ[succOffset[i] .. succOffset[i + 1]),
  // likewise its predecessors.
  std::vector<std::uint32_t> succOffset;
  std::vector<int> succ;
  std::vector<std::uint32_t> predOffset;
  std::vector<int> pred;
};

// Both lists resolved to node numbers, entries that are not nodes left out,
// each list in its given order.
FlatGraph flattenGraph(const std::vector<int>& nodes, const PcLists& successors, const PcLists& preds);

// The same for a graph whose predecessor lists are its successor lists
// reversed, in node order (as the facts build them): the predecessors are
// transposed here instead of looked up.
FlatGraph flattenSuccessors(const std::vector<int>& nodes, const PcLists& successors);

// Whether each of the first `count` nodes but the last has one successor,
// the node after it: the shape of code without a branch, which the solvers
// settle in one walk.
bool runsStraight(const FlatGraph& graph, std::size_t count);

// The number of node i's successors.
inline std::uint32_t successorCount(const FlatGraph& graph, std::size_t i) {
  return graph.succOffset[i + 1] - graph.succOffset[i];
}

}  // namespace mordwyn::decompiler::flow

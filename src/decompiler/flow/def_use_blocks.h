// The basic blocks reaching definitions are solved over: maximal chains of
// positions with one successor and one predecessor, their predecessor
// blocks, and an order in which most blocks come after their predecessors.
//
// Built once per function by computeDefUse, read by its solver on the same
// thread, in the solver's scratch memory. Memory is linear in the positions
// and edges; nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <vector>

#include "decompiler/flow/flat_graph.h"
#include "decompiler/flow/pc_map.h"

namespace mordwyn::decompiler::flow {

struct DefUseBlocks {
  explicit DefUseBlocks(std::pmr::memory_resource* memory)
      : blockOf(memory), placeInBlock(memory), predOffset(memory), pred(memory), rpo(memory) {}

  // Per order index: its block and its place in the block.
  std::pmr::vector<int> blockOf;
  std::pmr::vector<int> placeInBlock;
  std::size_t count = 0;
  // Block b's predecessor blocks are pred[predOffset[b] .. predOffset[b + 1]).
  std::pmr::vector<std::uint32_t> predOffset;
  std::pmr::vector<int> pred;
  // Every block once: reverse post-order from the entry, then from every
  // block the entry does not reach.
  std::pmr::vector<int> rpo;
  int entry = -1;  // block of the entry position, -1 when it is not in the order
};

// The blocks of the positions `order`, with the edges `successors` gives
// between them (successors outside the order are left out), entered at
// position `entry`; every array, the result's too, in `memory`.
DefUseBlocks buildDefUseBlocks(const std::vector<int>& order, const PcLists& successors, int entry,
                               std::pmr::memory_resource* memory);
// The same from a graph flattened over the order followed by further nodes
// (the facts' exit): edges to those are left out, as edges outside the order
// are above. The positions of `order` must be distinct.
DefUseBlocks buildDefUseBlocksOnGraph(const std::vector<int>& order, const FlatGraph& graph, int entry,
                                      std::pmr::memory_resource* memory);

}  // namespace mordwyn::decompiler::flow

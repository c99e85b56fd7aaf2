/*
 * Cuts a function's positions into basic blocks and gives the solver their predecessor lists and a
 * visiting order. Both builders reduce their input to flat successor arrays over order indexes 0
 * to n - 1, then hand them to one shared routine. That routine marks the positions where a block
 * must start, grows chains from them, lifts the position edges to block edges, inverts those, and
 * finishes with a depth-first search. Each step reads what the one before it filled in, so their
 * order matters.
 */
#include "decompiler/flow/def_use_blocks.h"

#include <algorithm>
#include <span>
#include <utility>

namespace mordwyn::decompiler::flow {

namespace {

// The blocks from the successors as order indexes.
DefUseBlocks blocksOf(std::size_t n, std::span<const std::uint32_t> succOffset, std::span<const int> succ, int entryIndex,
                      std::pmr::memory_resource* memory);

}  // namespace

DefUseBlocks buildDefUseBlocks(const std::vector<int>& order, const PcLists& successors, int entry,
                               std::pmr::memory_resource* memory) {
  return buildDefUseBlocksOnGraph(order, flattenSuccessors(order, successors), entry, memory);
}

DefUseBlocks buildDefUseBlocksOnGraph(const std::vector<int>& order, const FlatGraph& graph, int entry,
                                      std::pmr::memory_resource* memory) {
  const std::size_t n = order.size();
  const int entryIndex = graph.index.find(entry);
  // With exactly n nodes no edge can leave the order, so the graph's arrays are used in place.
  // Otherwise the edges to indexes n and up are dropped into a compacted copy.
  if (graph.succOffset.size() == n + 1) return blocksOf(n, graph.succOffset, graph.succ, entryIndex, memory);
  std::pmr::vector<std::uint32_t> succOffset(n + 1, 0, memory);
  std::pmr::vector<int> succ(memory);
  succ.reserve(graph.succ.size());
  for (std::size_t i = 0; i < n; ++i) {
    for (std::uint32_t e = graph.succOffset[i]; e < graph.succOffset[i + 1]; ++e)
      if (static_cast<std::size_t>(graph.succ[e]) < n) succ.push_back(graph.succ[e]);
    succOffset[i + 1] = static_cast<std::uint32_t>(succ.size());
  }
  // The entry may itself be one of the further nodes, which belongs to no block, so it becomes -1.
  return blocksOf(n, succOffset, succ, entryIndex >= 0 && static_cast<std::size_t>(entryIndex) < n ? entryIndex : -1,
                  memory);
}

namespace {

DefUseBlocks blocksOf(std::size_t n, std::span<const std::uint32_t> succOffset, std::span<const int> succ, int entryIndex,
                      std::pmr::memory_resource* memory) {
  DefUseBlocks g(memory);
  std::pmr::vector<int> inDegree(n, 0, memory);
  for (int j : succ) ++inDegree[static_cast<std::size_t>(j)];
  auto outDegree = [&](std::size_t i) { return succOffset[i + 1] - succOffset[i]; };

  // A block starts at the entry, at a position without exactly one incoming edge, and at each
  // target of a branch. With edges 0-1, 1-2, 1-3, 2-3 and entry 0, the leaders are 0, 2 and 3,
  // giving blocks {0, 1}, {2} and {3}.
  std::pmr::vector<std::uint8_t> leader(n, 0, memory);
  if (entryIndex >= 0) leader[static_cast<std::size_t>(entryIndex)] = 1;
  for (std::size_t i = 0; i < n; ++i) {
    if (inDegree[i] != 1) leader[i] = 1;
    if (outDegree(i) != 1)
      for (std::uint32_t e = succOffset[i]; e < succOffset[i + 1]; ++e) leader[static_cast<std::size_t>(succ[e])] = 1;
  }

  // Chains of single-successor, single-predecessor positions; the leftover
  // positions lie on cycles that no leader reaches.
  g.blockOf.assign(n, -1);
  g.placeInBlock.assign(n, 0);
  std::pmr::vector<int> blockLast(memory);
  auto open = [&](std::size_t first) {
    const int b = static_cast<int>(blockLast.size());
    std::size_t cur = first;
    int place = 0;
    for (;;) {
      g.blockOf[cur] = b;
      g.placeInBlock[cur] = place++;
      if (outDegree(cur) != 1) break;
      const auto next = static_cast<std::size_t>(succ[succOffset[cur]]);
      // The second test stops a chain on a cycle without a leader when it comes back to its own
      // start.
      if (leader[next] != 0 || g.blockOf[next] >= 0) break;
      cur = next;
    }
    blockLast.push_back(static_cast<int>(cur));
  };
  for (std::size_t i = 0; i < n; ++i)
    if (leader[i] != 0 && g.blockOf[i] < 0) open(i);
  for (std::size_t i = 0; i < n; ++i)
    if (g.blockOf[i] < 0) open(i);
  g.count = blockLast.size();

  // Inside a chain the sole edge leads to the next place, so only the last position's edges become
  // block edges.
  std::pmr::vector<std::uint32_t> blockSuccOffset(g.count + 1, 0, memory);
  std::pmr::vector<int> blockSucc(memory);
  for (std::size_t b = 0; b < g.count; ++b) {
    const auto last = static_cast<std::size_t>(blockLast[b]);
    for (std::uint32_t e = succOffset[last]; e < succOffset[last + 1]; ++e)
      blockSucc.push_back(g.blockOf[static_cast<std::size_t>(succ[e])]);
    blockSuccOffset[b + 1] = static_cast<std::uint32_t>(blockSucc.size());
  }
  g.entry = entryIndex >= 0 ? g.blockOf[static_cast<std::size_t>(entryIndex)] : -1;

  // Predecessor blocks, and an order in which most blocks come after their
  // predecessors: reverse post-order from the entry, then from every block
  // the entry does not reach.
  g.predOffset.assign(g.count + 1, 0);
  for (int s : blockSucc) ++g.predOffset[static_cast<std::size_t>(s) + 1];
  for (std::size_t b = 0; b < g.count; ++b) g.predOffset[b + 1] += g.predOffset[b];
  g.pred.assign(blockSucc.size(), 0);
  {
    // A moving copy of the starts, so predOffset stays intact while the lists fill.
    std::pmr::vector<std::uint32_t> fill(g.predOffset.begin(), g.predOffset.end() - 1, memory);
    for (std::size_t b = 0; b < g.count; ++b)
      for (std::uint32_t e = blockSuccOffset[b]; e < blockSuccOffset[b + 1]; ++e)
        g.pred[fill[static_cast<std::size_t>(blockSucc[e])]++] = static_cast<int>(b);
  }
  std::pmr::vector<std::uint8_t> seen(g.count, 0, memory);
  std::pmr::vector<std::pair<int, std::uint32_t>> stack(memory);  // block, next successor entry
  g.rpo.reserve(g.count);
  auto search = [&](int root) {
    if (seen[static_cast<std::size_t>(root)] != 0) return;
    seen[static_cast<std::size_t>(root)] = 1;
    stack.emplace_back(root, blockSuccOffset[static_cast<std::size_t>(root)]);
    while (!stack.empty()) {
      // These references dangle once emplace_back grows the stack, so nothing reads them after a
      // push.
      auto& [b, e] = stack.back();
      if (e < blockSuccOffset[static_cast<std::size_t>(b) + 1]) {
        const int s = blockSucc[e++];
        if (seen[static_cast<std::size_t>(s)] == 0) {
          seen[static_cast<std::size_t>(s)] = 1;
          stack.emplace_back(s, blockSuccOffset[static_cast<std::size_t>(s)]);
        }
        continue;
      }
      g.rpo.push_back(b);
      stack.pop_back();
    }
  };
  if (g.entry >= 0) search(g.entry);
  for (std::size_t b = 0; b < g.count; ++b) search(static_cast<int>(b));
  // The whole list is reversed at once, so blocks found from later roots land ahead of those the
  // entry reaches.
  std::reverse(g.rpo.begin(), g.rpo.end());
  return g;
}

}  // namespace

}  // namespace mordwyn::decompiler::flow

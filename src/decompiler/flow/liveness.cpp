#include "decompiler/flow/liveness.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory_resource>

#include "common/error.h"
#include "decompiler/flow/scratch_memory.h"

namespace mordwyn::decompiler::flow {

LivenessResult liveness(const std::vector<int>& nodes, const PcLists& successors, const PcLists& preds,
                        const PcMasks& uses, const PcMasks& kill, const EdgeKillMap& edgeKills) {
  if (nodes.empty()) return LivenessResult{};
  return liveness(nodes, flattenGraph(nodes, successors, preds), uses, kill, edgeKills);
}

LivenessResult liveness(const std::vector<int>& nodes, const FlatGraph& graph, const PcMasks& uses, const PcMasks& kill,
                        const EdgeKillMap& edgeKills) {
  LivenessResult result;
  const std::size_t n = nodes.size();
  if (n == 0) return result;
  const PcIndex& index = graph.index;

  // Kill set of every successor entry, resolved once so that the loop below
  // does no hashing; skipped entirely when no edge kills anything. Each
  // killing edge marks the successor entries of the node it leaves.
  ScratchMemory scratch(n);
  std::pmr::memory_resource* memory = scratch.resource();
  std::pmr::vector<RegMask> succKill(memory);
  if (!edgeKills.empty()) {
    succKill.assign(graph.succ.size(), RegMask{});
    auto mark = [&](std::size_t i, const EdgeKey& edge, const RegMask& mask) {
      for (std::uint32_t e = graph.succOffset[i]; e < graph.succOffset[i + 1]; ++e)
        if (nodes[static_cast<std::size_t>(graph.succ[e])] == edge.to) succKill[e] = mask;
    };
    for (const auto& [edge, mask] : edgeKills) {
      const int at = index.find(edge.from);
      if (at < 0) continue;
      mark(static_cast<std::size_t>(at), edge, mask);
      // The index names a repeated position's last node: an exit that is
      // also an instruction is two nodes of one position.
      if (static_cast<std::size_t>(at) + 1 == n)
        for (std::size_t i = 0; i + 1 < n; ++i)
          if (nodes[i] == edge.from) mark(i, edge, mask);
    }
  }

  // The solver reads and writes the result tables themselves. Both sets
  // only grow from empty, so an entry exists exactly when its final set is
  // non-empty, and a missing one reads as the empty start.
  const std::size_t dense = index.denseSize();
  result.liveIn = PcMasks(dense);
  result.liveOut = PcMasks(dense);
  // Code without a branch settles in one sweep from the exit back. (Nodes
  // of one position share their successors, so an exit that is also an
  // instruction never has this shape.)
  if (edgeKills.empty() && runsStraight(graph, n) && successorCount(graph, n - 1) == 0) {
    RegMask live;  // live into the node after
    for (std::size_t v = n; v-- > 0;) {
      const int pc = nodes[v];
      if (!live.isZero()) result.liveOut.set(pc, live);
      live = uses.get(pc) | live.andNot(kill.get(pc));
      if (!live.isZero()) result.liveIn.set(pc, live);
    }
    return result;
  }
  // Every node starts on the stack with the last one on top, so the first
  // sweep runs from the end of the code towards its start.
  std::pmr::vector<int> stack(n, memory);
  std::pmr::vector<std::uint8_t> onStack(n, 1, memory);
  for (std::size_t i = 0; i < n; ++i) stack[i] = static_cast<int>(i);

  while (!stack.empty()) {
    const auto v = static_cast<std::size_t>(stack.back());
    stack.pop_back();
    onStack[v] = 0;
    const int pc = nodes[v];

    RegMask o;
    for (std::uint32_t e = graph.succOffset[v]; e < graph.succOffset[v + 1]; ++e) {
      const RegMask& live = result.liveIn.get(nodes[static_cast<std::size_t>(graph.succ[e])]);
      o |= succKill.empty() ? live : live.andNot(succKill[e]);
    }
    if (!o.isZero()) result.liveOut.set(pc, o);
    const RegMask i = uses.get(pc) | o.andNot(kill.get(pc));
    if (i == result.liveIn.get(pc)) continue;
    result.liveIn.set(pc, i);
    for (std::uint32_t e = graph.predOffset[v]; e < graph.predOffset[v + 1]; ++e) {
      const auto p = static_cast<std::size_t>(graph.pred[e]);
      if (onStack[p] != 0) continue;
      onStack[p] = 1;
      stack.push_back(static_cast<int>(p));
    }
  }
  return result;
}

ExposureResult exposure(const std::vector<int>& nodes, const PcLists& successors, const PcLists& preds,
                        const PcMasks& opening, const PcMasks& closing, int seed) {
  ExposureResult result;
  if (opening.empty()) return result;
  const std::size_t dense = denseSizeFor(nodes);
  result.exposedIn = PcMasks(dense);
  result.exposedOut = PcMasks(dense);

  // The seed below every closure position; the highest closure is taken first.
  // A position may stand on the stack more than once.
  ScratchMemory scratch(nodes.size());
  std::pmr::vector<int> stack(scratch.resource());
  stack.reserve(opening.size() + 1);
  stack.push_back(seed);
  opening.forEach([&](int pc, const RegMask&) { stack.push_back(pc); });

  // A position's in-set is the union of its predecessors' out-sets. Out-sets
  // only grow, so that union is kept up to date as they change instead of
  // being taken again at every visit: a position with many predecessors (the
  // exit, after many RETURNs) would otherwise cost their number per visit.
  PcLists dependents(dense);  // position -> the positions that list it as a predecessor
  preds.forEach([&](int n, const PcList& list) {
    for (int p : list) dependents.slot(p).push_back(n);
  });
  PcMasks predOut(dense);  // position -> union of its predecessors' out-sets

  while (!stack.empty()) {
    ++result.steps;
    const int v = stack.back();
    const RegMask i = predOut.get(v);
    result.exposedIn.set(v, i);
    const RegMask o = i.andNot(closing.get(v)) | opening.get(v);
    stack.pop_back();
    if (o == result.exposedOut.get(v)) continue;
    result.exposedOut.set(v, o);
    const PcList& notify = dependents.get(v);
    for (int n : notify) predOut.slot(n) |= o;
    const PcList& next = successors.get(v);
    result.steps += notify.size() + next.size();
    stack.insert(stack.end(), next.begin(), next.end());
  }
  return result;
}

ExposureResult exposure(const std::vector<int>& nodes, const FlatGraph& graph, const PcMasks& opening, const PcMasks& closing,
                        int seed) {
  ExposureResult result;
  if (opening.empty()) return result;
  const std::size_t n = nodes.size();
  const std::size_t dense = graph.index.denseSize();
  result.exposedIn = PcMasks(dense);
  result.exposedOut = PcMasks(dense);

  // The walk above on node numbers: each node's successors are the
  // positions that list it as a predecessor, so the union of a node's
  // predecessors' out-sets is kept per node as they change.
  ScratchMemory scratch(n);
  std::pmr::memory_resource* memory = scratch.resource();
  std::pmr::vector<int> stack(memory);
  stack.reserve(opening.size() + 1);
  stack.push_back(graph.index.find(seed));
  opening.forEach([&](int pc, const RegMask&) { stack.push_back(graph.index.find(pc)); });
  MORDWYN_CHECK(std::all_of(stack.begin(), stack.end(), [](int v) { return v >= 0; }), "exposure seed is not a node");
  std::pmr::vector<RegMask> predOut(n, RegMask{}, memory);

  while (!stack.empty()) {
    ++result.steps;
    const auto v = static_cast<std::size_t>(stack.back());
    const int pc = nodes[v];
    const RegMask i = predOut[v];
    result.exposedIn.set(pc, i);
    const RegMask o = i.andNot(closing.get(pc)) | opening.get(pc);
    stack.pop_back();
    if (o == result.exposedOut.get(pc)) continue;
    result.exposedOut.set(pc, o);
    const std::uint32_t first = graph.succOffset[v], last = graph.succOffset[v + 1];
    for (std::uint32_t e = first; e < last; ++e) predOut[static_cast<std::size_t>(graph.succ[e])] |= o;
    result.steps += 2 * (last - first);
    stack.insert(stack.end(), graph.succ.begin() + first, graph.succ.begin() + last);
  }
  return result;
}

}  // namespace mordwyn::decompiler::flow

#include "decompiler/flow/liveness.h"

#include <cstddef>
#include <cstdint>

namespace mordwyn::decompiler {

namespace {

// Successor or predecessor lists resolved to node numbers, flattened.
struct flatLists {
  std::vector<std::uint32_t> offset;  // node i's entries are [offset[i], offset[i+1])
  std::vector<int> node;
};

flatLists flatten(const std::vector<int>& nodes, const PcIndex& index, const pcLists& lists) {
  flatLists out;
  out.offset.reserve(nodes.size() + 1);
  out.offset.push_back(0);
  for (int pc : nodes) {
    for (int to : lists.get(pc)) {
      const int j = index.find(to);
      if (j >= 0) out.node.push_back(j);
    }
    out.offset.push_back(static_cast<std::uint32_t>(out.node.size()));
  }
  return out;
}

}  // namespace

livenessResult liveness(const std::vector<int>& nodes, const pcLists& successors, const pcLists& preds,
                        const pcMasks& uses, const pcMasks& kill, const edgeKillMap& edgeKills) {
  livenessResult result;
  const std::size_t n = nodes.size();
  if (n == 0) return result;

  const PcIndex index = PcIndex::ofList(nodes);
  const flatLists succ = flatten(nodes, index, successors);
  const flatLists pred = flatten(nodes, index, preds);

  // Kill set of every successor entry, resolved once so that the loop below
  // does no hashing; skipped entirely when no edge kills anything.
  std::vector<regMask> succKill;
  if (!edgeKills.empty()) {
    succKill.reserve(succ.node.size());
    for (std::size_t i = 0; i < n; ++i) {
      for (int to : successors.get(nodes[i])) {
        if (index.find(to) < 0) continue;
        auto it = edgeKills.find(edgeKey{nodes[i], to});
        succKill.push_back(it == edgeKills.end() ? regMask{} : it->second);
      }
    }
  }

  // The solver reads and writes the result tables themselves. Both sets
  // only grow from empty, so an entry exists exactly when its final set is
  // non-empty, and a missing one reads as the empty start.
  const std::size_t dense = index.denseSize();
  result.liveIn = pcMasks(dense);
  result.liveOut = pcMasks(dense);
  // Every node starts on the stack with the last one on top, so the first
  // sweep runs from the end of the code towards its start.
  std::vector<int> stack(n);
  std::vector<std::uint8_t> onStack(n, 1);
  for (std::size_t i = 0; i < n; ++i) stack[i] = static_cast<int>(i);

  while (!stack.empty()) {
    const auto v = static_cast<std::size_t>(stack.back());
    stack.pop_back();
    onStack[v] = 0;
    const int pc = nodes[v];

    regMask o;
    for (std::uint32_t e = succ.offset[v]; e < succ.offset[v + 1]; ++e) {
      const regMask& live = result.liveIn.get(nodes[static_cast<std::size_t>(succ.node[e])]);
      o |= succKill.empty() ? live : live.andNot(succKill[e]);
    }
    if (!o.isZero()) result.liveOut.set(pc, o);
    const regMask i = uses.get(pc) | o.andNot(kill.get(pc));
    if (i == result.liveIn.get(pc)) continue;
    result.liveIn.set(pc, i);
    for (std::uint32_t e = pred.offset[v]; e < pred.offset[v + 1]; ++e) {
      const auto p = static_cast<std::size_t>(pred.node[e]);
      if (onStack[p] != 0) continue;
      onStack[p] = 1;
      stack.push_back(static_cast<int>(p));
    }
  }
  return result;
}

exposureResult exposure(const std::vector<int>& nodes, const pcLists& successors, const pcLists& preds,
                        const pcMasks& opening, const pcMasks& closing, int seed) {
  exposureResult result;
  if (opening.empty()) return result;
  const std::size_t dense = denseSizeFor(nodes);
  result.exposedIn = pcMasks(dense);
  result.exposedOut = pcMasks(dense);

  // The seed below every closure position; the highest closure is taken first.
  // A position may stand on the stack more than once.
  std::vector<int> stack;
  stack.reserve(opening.size() + 1);
  stack.push_back(seed);
  opening.forEach([&](int pc, const regMask&) { stack.push_back(pc); });

  // A position's in-set is the union of its predecessors' out-sets. Out-sets
  // only grow, so that union is kept up to date as they change instead of
  // being taken again at every visit: a position with many predecessors (the
  // exit, after many RETURNs) would otherwise cost their number per visit.
  pcLists dependents(dense);  // position -> the positions that list it as a predecessor
  preds.forEach([&](int n, const std::vector<int>& list) {
    for (int p : list) dependents.slot(p).push_back(n);
  });
  pcMasks predOut(dense);  // position -> union of its predecessors' out-sets

  while (!stack.empty()) {
    ++result.steps;
    const int v = stack.back();
    const regMask i = predOut.get(v);
    result.exposedIn.set(v, i);
    const regMask o = i.andNot(closing.get(v)) | opening.get(v);
    stack.pop_back();
    if (o == result.exposedOut.get(v)) continue;
    result.exposedOut.set(v, o);
    const std::vector<int>& notify = dependents.get(v);
    for (int n : notify) predOut.slot(n) |= o;
    const std::vector<int>& next = successors.get(v);
    result.steps += notify.size() + next.size();
    stack.insert(stack.end(), next.begin(), next.end());
  }
  return result;
}

}  // namespace mordwyn::decompiler

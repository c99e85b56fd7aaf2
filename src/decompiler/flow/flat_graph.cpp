/*
 * Turns edge lists keyed by position into offset and entry arrays over node numbers. Both builders
 * number the nodes first, because every edge target is resolved through that index. One then
 * flattens the given predecessor lists, the other derives them from the successors it has just
 * flattened.
 */
#include "decompiler/flow/flat_graph.h"

namespace mordwyn::decompiler::flow {

namespace {

void flattenLists(const std::vector<int>& nodes, const PcIndex& index, const PcLists& lists, std::vector<std::uint32_t>& offset,
                  std::vector<int>& out) {
  offset.reserve(nodes.size() + 1);
  out.reserve(2 * nodes.size());
  offset.push_back(0);
  for (int pc : nodes) {
    for (int to : lists.get(pc)) {
      const int j = index.find(to);
      if (j >= 0) out.push_back(j);
    }
    // Pushed even when the node added nothing: lists of 1, 0 and 2 kept entries give offsets 0, 1,
    // 1, 3.
    offset.push_back(static_cast<std::uint32_t>(out.size()));
  }
}

}  // namespace

FlatGraph flattenGraph(const std::vector<int>& nodes, const PcLists& successors, const PcLists& preds) {
  FlatGraph g;
  g.index = PcIndex::ofList(nodes);
  flattenLists(nodes, g.index, successors, g.succOffset, g.succ);
  flattenLists(nodes, g.index, preds, g.predOffset, g.pred);
  return g;
}

FlatGraph flattenSuccessors(const std::vector<int>& nodes, const PcLists& successors) {
  FlatGraph g;
  g.index = PcIndex::ofList(nodes);
  flattenLists(nodes, g.index, successors, g.succOffset, g.succ);
  // Counted, summed to each node's end, then filled from the last source
  // back: each node's start is left behind, its sources in node order.
  const std::size_t n = nodes.size();
  g.predOffset.assign(n + 1, 0);
  for (int s : g.succ) ++g.predOffset[static_cast<std::size_t>(s)];
  for (std::size_t i = 1; i <= n; ++i) g.predOffset[i] += g.predOffset[i - 1];
  g.pred.resize(g.succ.size());
  // Edges 0->1, 0->2, 1->2 give ends 0, 1, 3, 3; filling lowers them to starts 0, 0, 1, 3.
  for (std::size_t i = n; i-- > 0;)
    for (std::uint32_t e = g.succOffset[i + 1]; e-- > g.succOffset[i];)
      g.pred[--g.predOffset[static_cast<std::size_t>(g.succ[e])]] = static_cast<int>(i);
  return g;
}

bool runsStraight(const FlatGraph& graph, std::size_t count) {
  if (count == 0 || graph.succOffset.size() < count + 1) return false;
  // The offset test comes first: it proves that entry v exists and belongs to node v.
  for (std::size_t v = 0; v + 1 < count; ++v)
    if (graph.succOffset[v + 1] != v + 1 || graph.succ[v] != static_cast<int>(v) + 1) return false;
  return true;
}

}  // namespace mordwyn::decompiler::flow

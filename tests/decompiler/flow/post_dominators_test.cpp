/*
 * Compares two forms of the post-dominator search, one on successor and predecessor lists and one
 * on a flattened graph, with a brute-force answer that removes positions one at a time. Random
 * graphs go through all three, small named graphs are checked against written-out results, and a
 * very long chain checks that depth is no problem. Results are compared as text with one
 * "position->post-dominator" pair per entry, in which the exit maps to itself.
 */
#include "decompiler/flow/post_dominators.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "random_flow_graph.h"

namespace mordwyn::decompiler::flow {
namespace {

using flowgraphs::FlowGraph;
using flowgraphs::GraphShape;
using flowgraphs::randomFlowGraph;

std::string dump(const PcMap<int>& m) {
  std::string out;
  m.forEach([&](int pc, int d) { out += std::to_string(pc) + "->" + std::to_string(d) + " "; });
  return out;
}

// Whether the exit is reachable from `from` when `removed` is taken out.
bool reachesExit(const FlowGraph& g, int from, int removed) {
  // A start that is itself removed reaches nothing. Removing the exit makes the answer false for
  // every start, so the exit post-dominates each position that can reach it.
  if (from == removed) return false;
  std::set<int> seen{from};
  std::vector<int> stack{from};
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    if (n == g.exit) return true;
    for (int s : g.succ.get(n))
      if (s != removed && seen.insert(s).second) stack.push_back(s);
  }
  return false;
}

// Brute force: w post-dominates v when removing w cuts every path from v to
// the exit; the immediate one is the strict post-dominator that all the
// others post-dominate.
PcMap<int> referencePostdominators(const FlowGraph& g) {
  // A number that no position has, so that passing it as the removed position removes nothing.
  const int none = -1'000'000'000;
  std::map<int, std::set<int>> strict;
  for (int v : g.nodes) {
    // Positions that cannot reach the exit get no entry; without this check every other position
    // would seem to post-dominate them.
    if (v == g.exit || !reachesExit(g, v, none)) continue;
    for (int w : g.nodes)
      if (w != v && !reachesExit(g, v, w)) strict[v].insert(w);
  }
  PcMap<int> out;
  out.set(g.exit, g.exit);
  for (const auto& [v, doms] : strict) {
    for (int w : doms) {
      bool closest = true;
      // In the chain 0, 1, 2, 3 the strict post-dominators of 0 are {1, 2, 3}. Those of 1 are {2,
      // 3}, so 1 is the closest, while those of 2 lack 1. For the exit, strict[w] adds an empty
      // set during the outer loop, which leaves the std::map iterators valid and sets no result.
      for (int other : doms)
        if (other != w && strict[w].count(other) == 0) closest = false;
      if (closest) out.set(v, w);
    }
  }
  return out;
}

TEST(PostDominators, MatchBruteForceOnRandomGraphs) {
  const GraphShape shapes[] = {
      {}, {35, 0, true, false, false}, {35, 0, false, true, false}, {35, 0, false, false, true},
      {35, 0, true, true, true}, {20, 2'000'000, true, true, true},
  };
  std::mt19937 rng(4114);
  for (const auto& shape : shapes) {
    for (int round = 0; round < 200; ++round) {
      const FlowGraph g = randomFlowGraph(rng, shape);
      const PcMap<int> got = postdominatorsWithPreds(g.nodes, g.succ, g.preds, g.exit);
      const std::string want = dump(referencePostdominators(g));
      ASSERT_EQ(dump(got), want) << "base " << shape.base << " round " << round;
      // The search on the shared flat graph finds the same.
      const PcMap<int> onGraph = postdominatorsOnGraph(g.nodes, flattenSuccessors(g.nodes, g.succ), g.exit);
      ASSERT_EQ(dump(onGraph), want) << "flat graph, base " << shape.base << " round " << round;
    }
  }
}

struct Example {
  const char* name;
  std::vector<int> nodes;  // the last is the exit
  std::vector<std::pair<int, std::vector<int>>> succ;
  std::string want;
};

TEST(PostDominators, Examples) {
  // In the conditional example, removing 1 leaves the way through 3 and removing 3 the way through
  // 1, but removing 4 cuts both, so 0 maps to 4. In the loop example 1 and 2 never reach the exit,
  // so only the way through 3 counts for 0.
  const Example examples[] = {
      {"straight code", {0, 1, 2, 3}, {{0, {1}}, {1, {2}}, {2, {3}}}, "0->1 1->2 2->3 3->3 "},
      {"conditional joins at the return",
       {0, 1, 3, 4, 5},
       {{0, {1, 3}}, {1, {4}}, {3, {4}}, {4, {5}}},
       "0->4 1->4 3->4 4->5 5->5 "},
      {"a loop without exit and its way in are absent",
       {0, 1, 2, 3, 4},
       {{0, {1, 3}}, {1, {2}}, {2, {1}}, {3, {4}}},
       "0->3 3->4 4->4 "},
      {"both successors the same position", {0, 1, 2}, {{0, {1, 1}}, {1, {2}}}, "0->1 1->2 2->2 "},
      {"one return", {0, 1}, {{0, {1}}}, "0->1 1->1 "},
  };
  for (const auto& e : examples) {
    PcLists succ;
    for (const auto& [from, to] : e.succ) succ.set(from, to);
    const PcLists preds = flowgraphs::predecessorsOf(e.nodes, succ);
    EXPECT_EQ(dump(postdominatorsWithPreds(e.nodes, succ, preds, e.nodes.back())), e.want) << e.name;
    EXPECT_EQ(dump(postdominatorsOnGraph(e.nodes, flattenSuccessors(e.nodes, succ), e.nodes.back())), e.want)
        << "flat graph, " << e.name;
  }
}

TEST(PostDominators, DeepChainsNeedNoRecursion) {
  // 200,000 positions in a row, each also branching to the exit.
  const int n = 200'000;
  std::vector<int> nodes;
  PcLists succ;
  for (int pc = 0; pc <= n; ++pc) nodes.push_back(pc);
  // Even positions only go on to the next one and odd ones can also jump to the exit. So 0 maps to
  // 1, but 1 maps straight to the exit. The last odd position names the exit twice.
  for (int pc = 0; pc < n; ++pc) succ.set(pc, pc % 2 == 0 ? std::vector<int>{pc + 1} : std::vector<int>{pc + 1, n});
  const PcLists preds = flowgraphs::predecessorsOf(nodes, succ);
  const PcMap<int> r = postdominatorsWithPreds(nodes, succ, preds, n);
  EXPECT_EQ(r.size(), static_cast<std::size_t>(n) + 1);
  EXPECT_EQ(r.get(0), 1);
  EXPECT_EQ(r.get(1), n);
}

}  // namespace
}  // namespace mordwyn::decompiler::flow

// Random control-flow graphs shaped like the flow facts build them, for
// checking the solvers against plain reference implementations.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "decompiler/flow/pc_map.h"
#include "decompiler/flow/reg_mask.h"

namespace mordwyn::decompiler::flow::flowgraphs {

struct GraphShape {
  int maxNodes = 30;
  int base = 0;              // first position; large values spread positions out
  bool duplicates = false;   // tests that jump to their own next position
  bool deadCode = false;     // code after returns and jumps that nothing reaches
  bool traps = false;        // loops with no way out
  bool straight = false;     // no branch: each position falls through to the next
};

struct FlowGraph {
  std::vector<int> order;  // instruction positions, ascending
  int exit = 0;            // one past the last instruction
  std::vector<int> nodes;  // order, then exit
  PcLists succ;
  PcLists preds;
};

// Predecessors as the facts build them: nodes in order, then the exit, each
// appended to its successors' lists in successor order (repeats kept).
inline PcLists predecessorsOf(const std::vector<int>& nodes, const PcLists& succ) {
  PcLists preds;
  for (int n : nodes) preds.slot(n);
  for (int n : nodes)
    for (int s : succ.get(n)) preds.slot(s).push_back(n);
  return preds;
}

inline FlowGraph randomFlowGraph(std::mt19937& rng, const GraphShape& shape) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  FlowGraph g;
  const int n = pick(1, shape.maxNodes);
  int pc = shape.base;
  for (int i = 0; i < n; ++i) {
    g.order.push_back(pc);
    pc += pick(0, 3) == 0 ? 2 : 1;  // some instructions carry an extra word
  }
  g.exit = pc;
  g.nodes = g.order;
  g.nodes.push_back(g.exit);

  auto anyTarget = [&]() {
    const int t = pick(0, n);
    return t == n ? g.exit : g.order[static_cast<std::size_t>(t)];
  };
  for (int i = 0; i < n; ++i) {
    const int next = i + 1 < n ? g.order[static_cast<std::size_t>(i) + 1] : g.exit;
    auto& s = g.succ.slot(g.order[static_cast<std::size_t>(i)]);
    if (shape.straight) {
      s = {next};
      continue;
    }
    int kind = pick(0, 9);
    if (shape.deadCode && kind == 9) kind = pick(0, 1) == 0 ? 7 : 8;
    if (shape.traps && pick(0, 6) == 0) {
      // A jump to itself or backwards: with no other way out, a trap.
      s = {g.order[static_cast<std::size_t>(pick(std::max(0, i - 3), i))]};
      continue;
    }
    switch (kind) {
      case 0: case 1: case 2: case 3: s = {next}; break;
      case 4: case 5: s = {next, anyTarget()}; break;
      case 6: s = {next, shape.duplicates && pick(0, 1) == 0 ? next : anyTarget()}; break;
      case 7: s = {g.exit}; break;   // a return
      case 8: s = {anyTarget()}; break;  // an unconditional jump
      default: s = {next}; break;
    }
  }
  g.succ.slot(g.exit);
  g.preds = predecessorsOf(g.nodes, g.succ);
  return g;
}

// A register set over a few low registers and, now and then, high ones.
inline RegMask randomMask(std::mt19937& rng, int density) {
  RegMask m;
  for (int r = 0; r < 8; ++r)
    if (std::uniform_int_distribution<int>(0, 99)(rng) < density) m.add(r);
  if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) m.add(std::uniform_int_distribution<int>(200, 255)(rng));
  return m;
}

}  // namespace mordwyn::decompiler::flow::flowgraphs

#include "decompiler/flow/post_dominators.h"

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>

#include "common/error.h"
#include "decompiler/flow/scratch_memory.h"

namespace mordwyn::decompiler::flow {

namespace {

// The iterative dominator algorithm of Cooper, Harvey and Kennedy over
// numbers 0 .. k-1 in reverse post-order from 0, with `succ` listing each
// number's visited successors (the edges walked backwards). `backward`:
// some number has a successor numbered no lower.
std::pmr::vector<int> immediateDominators(int k, std::span<const std::uint32_t> offset, std::span<const int> succ,
                                          bool backward, std::pmr::memory_resource* memory) {
  std::pmr::vector<int> idom(static_cast<std::size_t>(k), -1, memory);
  idom[0] = 0;
  // On a consistent graph every finger step moves to a smaller number and
  // the passes settle within about k rounds; going past these bounds means
  // the successor and predecessor lists disagree.
  auto intersect = [&](int a, int b) {
    long long steps = 0;
    while (a != b) {
      while (b > a) {
        b = idom[static_cast<std::size_t>(b)];
        MORDWYN_CHECK(b >= 0 && ++steps <= 2LL * k, "post-dominator walk left the tree");
      }
      while (a > b) {
        a = idom[static_cast<std::size_t>(a)];
        MORDWYN_CHECK(a >= 0 && ++steps <= 2LL * k, "post-dominator walk left the tree");
      }
    }
    return a;
  };
  bool changed = true;
  long long passes = 0;
  while (changed) {
    MORDWYN_CHECK(++passes <= 2LL * k + 10, "post-dominators do not settle");
    changed = false;
    for (int j = 1; j < k; ++j) {
      int c = -1;
      for (std::uint32_t e = offset[static_cast<std::size_t>(j)]; e < offset[static_cast<std::size_t>(j) + 1]; ++e) {
        const int p = succ[e];
        if (idom[static_cast<std::size_t>(p)] == -1) continue;
        c = c == -1 ? p : intersect(p, c);
      }
      if (c != -1 && c != idom[static_cast<std::size_t>(j)]) {
        idom[static_cast<std::size_t>(j)] = c;
        changed = true;
      }
    }
    if (!backward) break;
  }

  return idom;
}

// The immediate dominators by number, from each number's successors as
// `successorNumbers(j, visit)` hands them to `visit` (-1: not visited), in
// successor-list order.
template <typename SuccessorNumbers>
std::pmr::vector<int> dominatorsByNumber(int k, std::pmr::memory_resource* memory, SuccessorNumbers&& successorNumbers) {
  if (k == 0) return std::pmr::vector<int>(memory);  // an exit outside the graph reaches nothing
  std::pmr::vector<std::uint32_t> offset(static_cast<std::size_t>(k) + 1, 0, memory);
  std::pmr::vector<int> succ(memory);
  succ.reserve(static_cast<std::size_t>(k) * 2);
  // Whether some number has a successor numbered no lower: without one, every
  // number's successors and the tree above them are final before it is
  // reached, so the first pass settles everything.
  bool backward = false;
  for (int j = 1; j < k; ++j) {
    successorNumbers(j, [&](int sj) {
      if (sj < 0) return;
      succ.push_back(sj);
      backward = backward || sj >= j;
    });
    offset[static_cast<std::size_t>(j) + 1] = static_cast<std::uint32_t>(succ.size());
  }
  return immediateDominators(k, offset, succ, backward, memory);
}

}  // namespace

// The dominators of the reversed graph, with positions numbered in reverse
// post-order of a depth-first search from the exit.
PcMap<int> postdominatorsWithPreds(const std::vector<int>& nodes, const PcLists& successors,
                                   const PcLists& preds, int exitPc) {
  std::vector<int> withExit = nodes;
  withExit.push_back(exitPc);
  const std::size_t dense = denseSizeFor(withExit);
  ScratchMemory scratch(withExit.size());
  std::pmr::memory_resource* memory = scratch.resource();

  // Search. `number` first holds the post-order place of each visited
  // position, then its reverse post-order number.
  PcIndex number(dense);
  std::pmr::vector<int> postOrder(memory);
  postOrder.reserve(nodes.size() + 1);
  std::pmr::vector<Frame> stack(memory);
  number.set(exitPc, -2);
  stack.push_back(Frame{exitPc, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const PcList& p = preds.get(top.node);
    if (static_cast<std::size_t>(top.idx) < p.size()) {
      const int next = p[static_cast<std::size_t>(top.idx)];
      ++top.idx;
      if (number.find(next) == -1) {
        number.set(next, -2);
        stack.push_back(Frame{next, 0});  // invalidates `top`
      }
      continue;
    }
    postOrder.push_back(top.node);
    stack.pop_back();
  }

  const int k = static_cast<int>(postOrder.size());
  std::pmr::vector<int> position(static_cast<std::size_t>(k), memory);
  for (int i = 0; i < k; ++i) {
    const int pc = postOrder[static_cast<std::size_t>(i)];
    position[static_cast<std::size_t>(k - 1 - i)] = pc;
    number.set(pc, k - 1 - i);
  }

  const std::pmr::vector<int> idom = dominatorsByNumber(k, memory, [&](int j, auto&& visit) {
    for (int s : successors.get(position[static_cast<std::size_t>(j)])) visit(number.find(s));
  });

  PcMap<int> result(dense);
  for (int j = 0; j < k; ++j) {
    const int d = idom[static_cast<std::size_t>(j)];
    if (d >= 0) result.set(position[static_cast<std::size_t>(j)], position[static_cast<std::size_t>(d)]);
  }
  return result;
}

PcMap<int> postdominatorsOnGraph(const std::vector<int>& nodes, const FlatGraph& graph, int exitPc) {
  const std::size_t n = nodes.size();
  const int exit = graph.index.find(exitPc);
  // Code without a branch (most small functions): each node's immediate
  // post-dominator is the node after it, and the exit its own.
  if (n != 0 && exit == static_cast<int>(n) - 1 && runsStraight(graph, n) && successorCount(graph, n - 1) == 0) {
    PcMap<int> result(graph.index.denseSize());
    for (std::size_t v = 0; v + 1 < n; ++v) result.set(nodes[v], nodes[v + 1]);
    result.set(exitPc, exitPc);
    return result;
  }
  // Node -> first its post-order place (-2 while open), then its reverse
  // post-order number; -1 unvisited. The search is the one above, on numbers.
  ScratchMemory scratch(n);
  std::pmr::memory_resource* memory = scratch.resource();
  std::pmr::vector<int> number(n, -1, memory);
  std::pmr::vector<int> postOrder(n, memory);  // the first `k` places are filled
  int k = 0;
  std::pmr::vector<Frame> stack(memory);
  if (exit >= 0) {
    number[static_cast<std::size_t>(exit)] = -2;
    stack.push_back(Frame{exit, 0});
  }
  while (!stack.empty()) {
    Frame& top = stack.back();
    const auto v = static_cast<std::size_t>(top.node);
    const std::uint32_t e = graph.predOffset[v] + static_cast<std::uint32_t>(top.idx);
    if (e < graph.predOffset[v + 1]) {
      const int next = graph.pred[e];
      ++top.idx;
      if (number[static_cast<std::size_t>(next)] == -1) {
        number[static_cast<std::size_t>(next)] = -2;
        stack.push_back(Frame{next, 0});  // invalidates `top`
      }
      continue;
    }
    postOrder[static_cast<std::size_t>(k++)] = top.node;
    stack.pop_back();
  }

  std::pmr::vector<int> position(static_cast<std::size_t>(k), memory);
  for (int i = 0; i < k; ++i) {
    const int v = postOrder[static_cast<std::size_t>(i)];
    position[static_cast<std::size_t>(k - 1 - i)] = v;
    number[static_cast<std::size_t>(v)] = k - 1 - i;
  }

  const std::pmr::vector<int> idom = dominatorsByNumber(k, memory, [&](int j, auto&& visit) {
    const auto v = static_cast<std::size_t>(position[static_cast<std::size_t>(j)]);
    for (std::uint32_t e = graph.succOffset[v]; e < graph.succOffset[v + 1]; ++e) visit(number[static_cast<std::size_t>(graph.succ[e])]);
  });

  PcMap<int> result(graph.index.denseSize());
  for (int j = 0; j < k; ++j) {
    const int d = idom[static_cast<std::size_t>(j)];
    if (d >= 0)
      result.set(nodes[static_cast<std::size_t>(position[static_cast<std::size_t>(j)])],
                 nodes[static_cast<std::size_t>(position[static_cast<std::size_t>(d)])]);
  }
  return result;
}

}  // namespace mordwyn::decompiler::flow

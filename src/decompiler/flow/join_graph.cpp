/*
 * Finds where branches meet with a post-dominator search from the exit, after up to two edits of
 * the graph. Matching returns are redirected first, since the loop step walks backward over the
 * graph that leaves. Edits go to copies made on demand, so untouched input can still use the
 * flattened form.
 */
#include "decompiler/flow/join_graph.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/post_dominators.h"

namespace mordwyn::decompiler::flow::factsteps {

namespace {

// Predecessors rebuilt from successors, in node order.
PcLists predsOf(const PcLists& successors, const std::vector<int>& nodes, std::size_t dense) {
  PcLists preds(dense);
  for (int n : nodes) preds.slot(n);
  for (int n : nodes)
    for (int s : successors.get(n)) preds.slot(s).push_back(n);
  return preds;
}

// Marks `from` and every node that reaches it over `preds`.
void markReaching(int from, const PcLists& preds, PcMap<std::uint8_t>& marked, std::vector<int>& work) {
  // Marks persist across calls, so a later walk stops at nodes an earlier one covered.
  if (marked.contains(from)) return;
  marked.set(from, 1);
  work.push_back(from);
  while (!work.empty()) {
    const int n = work.back();
    work.pop_back();
    for (int p : preds.get(n)) {
      if (marked.contains(p)) continue;
      marked.set(p, 1);
      work.push_back(p);
    }
  }
}

}  // namespace

PcMap<int> computeJoins(const Facts& f, const std::vector<int>& nodes, const FlatGraph* graph) {
  const int exit = nodes.back();
  const std::size_t dense = denseSizeFor(nodes);
  // Copied on the first change; the facts keep the graph as it is.
  std::optional<PcLists> succCopy, predCopy;
  auto succ = [&]() -> const PcLists& { return succCopy ? *succCopy : f.successors; };
  auto preds = [&]() -> const PcLists& { return predCopy ? *predCopy : f.preds; };

  const bytecode::Instruction& last = f.instructions.at(f.pcOrder.back());
  // A b of 0 returns an open-ended number of values, so equal operands would not prove equal
  // returns.
  if (last.op == bytecode::op::RETURN && last.b > 0) {
    for (int pc : f.pcOrder) {
      if (pc == last.pc) continue;
      const bytecode::Instruction& ins = f.instructions.at(pc);
      // With b == 1 nothing is returned and register a is irrelevant; otherwise both must match: b
      // 2, a 3 never merges with b 2, a 5.
      if (ins.op != bytecode::op::RETURN || ins.b != last.b || (ins.b != 1 && ins.a != last.a)) continue;
      if (!succCopy) succCopy = f.successors;
      succCopy->set(pc, {last.pc});
    }
    // Redirecting replaced whole successor lists, so the old predecessor entries no longer hold.
    if (succCopy) predCopy = predsOf(*succCopy, nodes, dense);
  }

  if (!f.backedges.empty()) {
    PcMap<std::uint8_t> marked(dense);
    std::vector<int> work;
    markReaching(exit, preds(), marked, work);
    if (marked.size() < nodes.size()) {
      std::vector<int> jumps;
      f.backedges.forEach([&](int, const std::vector<bytecode::Instruction>& list) {
        for (const bytecode::Instruction& j : list) jumps.push_back(j.pc);
      });
      std::sort(jumps.begin(), jumps.end(), std::greater<int>());
      jumps.erase(std::unique(jumps.begin(), jumps.end()), jumps.end());
      // Highest jump first: if the jump at 12 reaches the one at 20, the edge from 20 marks both
      // and 12 adds none.
      for (int j : jumps) {
        if (marked.contains(j)) continue;
        if (!succCopy) succCopy = f.successors;
        if (!predCopy) predCopy = f.preds;
        succCopy->slot(j).push_back(exit);
        predCopy->slot(exit).push_back(j);
        markReaching(j, *predCopy, marked, work);
      }
    }
  }

  // The flattened graph lacks the edits, so it serves only when neither copy exists.
  if (graph != nullptr && !succCopy && !predCopy) return postdominatorsOnGraph(nodes, *graph, exit);
  return postdominatorsWithPreds(nodes, succ(), preds(), exit);
}

}  // namespace mordwyn::decompiler::flow::factsteps

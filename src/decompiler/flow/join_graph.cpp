#include "decompiler/flow/join_graph.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/post_dominators.h"

namespace mordwyn::decompiler::factsteps {

namespace {

// Predecessors rebuilt from successors, in node order.
pcLists predsOf(const pcLists& successors, const std::vector<int>& nodes, std::size_t dense) {
  pcLists preds(dense);
  for (int n : nodes) preds.slot(n);
  for (int n : nodes)
    for (int s : successors.get(n)) preds.slot(s).push_back(n);
  return preds;
}

// Marks `from` and every node that reaches it over `preds`.
void markReaching(int from, const pcLists& preds, PcMap<std::uint8_t>& marked, std::vector<int>& work) {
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

PcMap<int> computeJoins(const facts& f, const std::vector<int>& nodes) {
  const int exit = nodes.back();
  const std::size_t dense = denseSizeFor(nodes);
  // Copied on the first change; the facts keep the graph as it is.
  std::optional<pcLists> succCopy, predCopy;
  auto succ = [&]() -> const pcLists& { return succCopy ? *succCopy : f.successors; };
  auto preds = [&]() -> const pcLists& { return predCopy ? *predCopy : f.preds; };

  const Instruction& last = f.instructions.at(f.pcOrder.back());
  if (last.Op == op::RETURN && last.B > 0) {
    for (int pc : f.pcOrder) {
      if (pc == last.PC) continue;
      const Instruction& ins = f.instructions.at(pc);
      if (ins.Op != op::RETURN || ins.B != last.B || (ins.B != 1 && ins.A != last.A)) continue;
      if (!succCopy) succCopy = f.successors;
      succCopy->set(pc, {last.PC});
    }
    if (succCopy) predCopy = predsOf(*succCopy, nodes, dense);
  }

  if (!f.backedges.empty()) {
    PcMap<std::uint8_t> marked(dense);
    std::vector<int> work;
    markReaching(exit, preds(), marked, work);
    if (marked.size() < nodes.size()) {
      std::vector<int> jumps;
      f.backedges.forEach([&](int, const std::vector<Instruction>& list) {
        for (const Instruction& j : list) jumps.push_back(j.PC);
      });
      std::sort(jumps.begin(), jumps.end(), std::greater<int>());
      jumps.erase(std::unique(jumps.begin(), jumps.end()), jumps.end());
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

  return postdominatorsWithPreds(nodes, succ(), preds(), exit);
}

}  // namespace mordwyn::decompiler::factsteps

/*
 * Flattens a function's instruction graph into numbered nodes, groups them into strongly connected
 * components and stores three register sets per component. The constructor fills the edge arrays,
 * then components() walks them and calls summarise() once for each component it closes. Slots in
 * writes_, uses_ and afterCall_ follow closing order, so a component can read the finished slots
 * of those it leads to. After that from() only looks up the component of a node.
 */
#include "decompiler/flow/reach_summary.h"

#include <algorithm>

namespace mordwyn::decompiler::flow {

ReachSummary::ReachSummary(const Facts& f, int exit) : exit_(exit), index_(PcIndex::ofList(f.pcOrder)) {
  const std::size_t n = f.pcOrder.size();
  succOffset_.reserve(n + 1);
  succ_.reserve(2 * n);
  succOffset_.push_back(0);
  for (std::size_t i = 0; i < n; ++i) {
    for (int s : f.successors.get(f.pcOrder[i])) {
      if (s == exit_) continue;  // the exit is never entered
      const int j = index_.find(s);
      // A successor without a node number is dropped and adds nothing to a summary.
      if (j >= 0) succ_.push_back(j);
    }
    succOffset_.push_back(static_cast<std::uint32_t>(succ_.size()));
  }
  components(f);
}

std::pair<RegMask, RegMask> ReachSummary::from(int pc) const {
  // The exit, like a position without a node number, gives two empty masks.
  const int i = pc == exit_ ? -1 : index_.find(pc);
  if (i < 0) return {};
  const auto c = static_cast<std::size_t>(comp_[static_cast<std::size_t>(i)]);
  return {writes_[c], afterCall_[c]};
}

// Tarjan's algorithm without recursion; components come out sinks first,
// so every component's successors are summarised before it.
void ReachSummary::components(const Facts& f) {
  const std::size_t n = succOffset_.size() - 1;
  constexpr int unvisited = -1;
  std::vector<int> order(n, unvisited), low(n, 0);
  std::vector<bool> onStack(n, false);
  std::vector<int> stack;
  comp_.assign(n, -1);
  struct Visit {
    int node;
    std::size_t next;
  };
  std::vector<Visit> dfs;
  std::vector<int> members;  // of the component being closed, kept for its storage
  int counter = 0;
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  for (std::size_t root = 0; root < n; ++root) {
    if (order[root] != unvisited) continue;
    dfs.push_back({static_cast<int>(root), 0});
    while (!dfs.empty()) {
      // top refers into dfs, so pushing a child below ends its use for this turn; top.next is
      // advanced before that push.
      Visit& top = dfs.back();
      const auto v = static_cast<std::size_t>(top.node);
      if (top.next == 0 && order[v] == unvisited) {
        order[v] = low[v] = counter++;
        stack.push_back(top.node);
        onStack[v] = true;
      }
      if (top.next < succOffset_[v + 1] - succOffset_[v]) {
        const auto w = static_cast<std::size_t>(succ_[succOffset_[v] + top.next++]);
        if (order[w] == unvisited) {
          dfs.push_back({static_cast<int>(w), 0});
        } else if (onStack[w]) {
          low[v] = std::min(low[v], order[w]);
        }
        continue;
      }
      // Holds only for the first node entered of a component. With edges 0 to 1, 1 to 2 and 2 to
      // 1, low[2] becomes 1, so node 2 stays on the stack; node 1 then closes {2, 1} as component
      // 0, and node 0 becomes component 1.
      if (low[v] == order[v]) {
        const int c = static_cast<int>(writes_.size());
        members.clear();
        for (;;) {
          const int w = stack.back();
          stack.pop_back();
          onStack[static_cast<std::size_t>(w)] = false;
          comp_[static_cast<std::size_t>(w)] = c;
          members.push_back(w);
          if (w == top.node) break;
        }
        summarise(f, c, members, t);
      }
      const int finished = top.node;
      dfs.pop_back();
      if (!dfs.empty()) {
        const auto parent = static_cast<std::size_t>(dfs.back().node);
        low[parent] = std::min(low[parent], low[static_cast<std::size_t>(finished)]);
      }
    }
  }
}

// Must append exactly one slot to each list: the caller takes c from the size of writes_.
void ReachSummary::summarise(const Facts& f, int c, std::span<const int> members, const bytecode::OpcodeTables& t) {
  RegMask w, u, after;
  for (int m : members) {
    const int pc = f.pcOrder[static_cast<std::size_t>(m)];
    w |= f.writes.get(pc);
    u |= f.uses.get(pc);
    for (int s : successorsOf(static_cast<std::size_t>(m))) {
      const int sc = comp_[static_cast<std::size_t>(s)];
      // The slots of c do not exist yet, so an edge inside the component must not be looked up.
      if (sc == c) continue;
      w |= writes_[static_cast<std::size_t>(sc)];
      u |= uses_[static_cast<std::size_t>(sc)];
      after |= afterCall_[static_cast<std::size_t>(sc)];
    }
  }
  writes_.push_back(w);
  uses_.push_back(u);
  // Reads after a call of this component: everything reachable from the
  // call's successors, which lie here (all of u) or in finished components.
  for (int m : members) {
    if (!t.callOps.contains(f.instructions.at(f.pcOrder[static_cast<std::size_t>(m)]))) continue;
    for (int s : successorsOf(static_cast<std::size_t>(m))) {
      const int sc = comp_[static_cast<std::size_t>(s)];
      // Needs the finished u, hence the second pass. A CALL on a loop can run again, so its own
      // reads count; one outside a loop has no edge back into c, and its own reads stay out.
      after |= sc == c ? u : uses_[static_cast<std::size_t>(sc)];
    }
  }
  afterCall_.push_back(after);
}

}  // namespace mordwyn::decompiler::flow

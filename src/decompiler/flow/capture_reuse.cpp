#include "decompiler/flow/capture_reuse.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/liveness.h"

namespace mordwyn::decompiler::factsteps {

namespace {

// What can happen after each instruction, summarised per strongly connected
// component of the graph so that every CLOSEUPVALS is answered without a walk
// of its own: the writes of every instruction reachable from a node (the node
// included), and the reads of every instruction reachable after some CALL
// that is itself reachable from the node.
//
// This is the reuse walk's answer: a walk from (pc, afterCall = false) visits
// exactly the instructions reachable from pc, and visits one with afterCall
// set exactly when a path to it passes a CALL or CALLFB before reaching it.
class reachSummary {
 public:
  reachSummary(const facts& f, int exit) : f_(f), exit_(exit), index_(PcIndex::ofList(f.pcOrder)) {
    const std::size_t n = f.pcOrder.size();
    succ_.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      for (int s : f.successors.get(f.pcOrder[i])) {
        if (s == exit_) continue;  // the exit is never entered
        const int j = index_.find(s);
        if (j >= 0) succ_[i].push_back(j);
      }
    components();
  }

  // Writes reachable from pc, and reads reachable after a call.
  std::pair<regMask, regMask> from(int pc) const {
    const int i = pc == exit_ ? -1 : index_.find(pc);
    if (i < 0) return {};
    const auto c = static_cast<std::size_t>(comp_[static_cast<std::size_t>(i)]);
    return {writes_[c], afterCall_[c]};
  }

 private:
  // Tarjan's algorithm without recursion; components come out sinks first,
  // so every component's successors are summarised before it.
  void components() {
    const std::size_t n = succ_.size();
    constexpr int unvisited = -1;
    std::vector<int> order(n, unvisited), low(n, 0);
    std::vector<bool> onStack(n, false);
    std::vector<int> stack;
    comp_.assign(n, -1);
    struct visit {
      int node;
      std::size_t next;
    };
    std::vector<visit> dfs;
    int counter = 0;
    const OpcodeTables& t = opcodeTables();
    for (std::size_t root = 0; root < n; ++root) {
      if (order[root] != unvisited) continue;
      dfs.push_back({static_cast<int>(root), 0});
      while (!dfs.empty()) {
        visit& top = dfs.back();
        const auto v = static_cast<std::size_t>(top.node);
        if (top.next == 0 && order[v] == unvisited) {
          order[v] = low[v] = counter++;
          stack.push_back(top.node);
          onStack[v] = true;
        }
        if (top.next < succ_[v].size()) {
          const auto w = static_cast<std::size_t>(succ_[v][top.next++]);
          if (order[w] == unvisited) {
            dfs.push_back({static_cast<int>(w), 0});
          } else if (onStack[w]) {
            low[v] = std::min(low[v], order[w]);
          }
          continue;
        }
        if (low[v] == order[v]) {
          const int c = static_cast<int>(writes_.size());
          std::vector<int> members;
          for (;;) {
            const int w = stack.back();
            stack.pop_back();
            onStack[static_cast<std::size_t>(w)] = false;
            comp_[static_cast<std::size_t>(w)] = c;
            members.push_back(w);
            if (w == top.node) break;
          }
          summarise(c, members, t);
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

  void summarise(int c, const std::vector<int>& members, const OpcodeTables& t) {
    regMask w, u, after;
    for (int m : members) {
      const int pc = f_.pcOrder[static_cast<std::size_t>(m)];
      w |= f_.writes.get(pc);
      u |= f_.uses.get(pc);
      for (int s : succ_[static_cast<std::size_t>(m)]) {
        const int sc = comp_[static_cast<std::size_t>(s)];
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
      if (!t.callOps.contains(f_.instructions.at(f_.pcOrder[static_cast<std::size_t>(m)]))) continue;
      for (int s : succ_[static_cast<std::size_t>(m)]) {
        const int sc = comp_[static_cast<std::size_t>(s)];
        after |= sc == c ? u : uses_[static_cast<std::size_t>(sc)];
      }
    }
    afterCall_.push_back(after);
  }

  const facts& f_;
  int exit_;
  PcIndex index_;
  std::vector<std::vector<int>> succ_;  // node number -> successor numbers, the exit left out
  std::vector<int> comp_;               // node number -> component
  std::vector<regMask> writes_, uses_, afterCall_;  // per component
};

// Closure positions in `captured[r]` from which a CLOSEUPVALS that closes r
// and has r in reusedAtClose is reachable without first passing another
// CLOSEUPVALS that closes r. Searched backwards from those CLOSEUPVALS, once
// per register, instead of forwards once per closure.
void reusedCapturesOf(facts& f, const pcMasks& closing, int r, const std::vector<int>& closurePcs) {
  std::vector<int> found;
  PcMap<std::uint8_t> reaches;  // sparse: most functions close few registers
  std::vector<int> work;
  for (int c : f.reusedClosePCs)
    if (f.reusedAtClose.get(c).has(r)) work.push_back(c);
  while (!work.empty()) {
    const int n = work.back();
    work.pop_back();
    for (int p : f.preds.get(n)) {
      if (reaches.contains(p) || closing.get(p).has(r)) continue;
      reaches.set(p, 1);
      work.push_back(p);
    }
  }
  for (int x : closurePcs)
    if (reaches.contains(x)) f.reusedCaptures.insert(coveredKey{x, r});
}

}  // namespace

void captureReuse(facts& f, const Proto& proto, const std::vector<int>& nodes) {
  const int exit = nodes.back();
  pcMasks opening;
  for (int pc : f.pcOrder) {
    const auto it = f.closures.find(pc);
    if (it == f.closures.end()) continue;
    for (const Instruction& cap : it->second.captures) {
      if (cap.A != 1) continue;
      f.refs.add(cap.B);
      opening.slot(pc).add(cap.B);
      f.captured[cap.B].push_back(pc);
    }
  }

  pcMasks closing;
  std::vector<int> closePcs;
  for (int pc : f.pcOrder) {
    const Instruction& ins = f.instructions.at(pc);
    if (ins.Op != op::CLOSEUPVALS) continue;
    closing.set(pc, maskAbove(ins.A, proto.StackSize));
    closePcs.push_back(pc);
  }

  exposureResult ex = exposure(nodes, f.successors, f.preds, opening, closing, 0);
  f.exposedIn = std::move(ex.exposedIn);
  f.exposedOut = std::move(ex.exposedOut);

  std::optional<reachSummary> reach;
  for (int c : closePcs) {
    const regMask e = f.exposedIn.get(c) & closing.get(c);
    if (e.isZero()) continue;
    if (!reach) reach.emplace(f, exit);
    const auto [w, r] = reach->from(f.instructions.at(c).NextPC);
    const regMask u = e & (w | r);
    if (u.isZero()) continue;
    f.reusedAtClose.set(c, u);
    f.reusedClosePCs.push_back(c);
    f.reused |= u;
  }

  f.reused.forEach([&](int r) {
    const auto it = f.captured.find(r);
    if (it != f.captured.end()) reusedCapturesOf(f, closing, r, it->second);
  });
}

}  // namespace mordwyn::decompiler::factsteps

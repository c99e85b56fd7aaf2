#include "decompiler/function/scopes.h"

#include <vector>

#include "decompiler/bytecode/opcode_tables.h"

namespace mordwyn::decompiler::function {

namespace {

// Every position of the function, the end of the code included.
std::size_t positions(const Function& fn) { return fn.proto().code.size() + 1; }

int codeEnd(const Function& fn) { return static_cast<int>(fn.proto().code.size()); }

// A visited set for a walk that only ever inserts members of pcs.
flow::PcSet visitedWithin(const Function& fn, const flow::PcSet& pcs) {
  return flow::PcSet(positions(fn), pcs.rangeBegin(), pcs.rangeEnd());
}

flow::RegMask touchedIn(const flow::Facts& f, const flow::PcSet& pcs) {
  flow::RegMask out;
  pcs.forEach([&](int pc) { out |= f.touches.get(pc); });
  return out;
}

flow::RegMask edgeKills(const flow::Facts& f, int from, int to) {
  auto it = f.kills.find(flow::EdgeKey{from, to});
  return it == f.kills.end() ? flow::RegMask{} : it->second;
}

}  // namespace

flow::PcSet reach(const Function& fn, int start, const flow::PcSet* within, int stop) {
  const flow::Facts& f = fn.flowFacts();
  flow::PcSet seen = within != nullptr ? visitedWithin(fn, *within) : flow::PcSet(positions(fn));
  std::vector<int> stack{start};
  while (!stack.empty()) {
    const int pc = stack.back();
    stack.pop_back();
    if (stop >= 0 && pc == stop) continue;
    if (within != nullptr && !within->contains(pc)) continue;
    if (!seen.insert(pc)) continue;
    for (int s : f.successors.get(pc)) stack.push_back(s);
  }
  return seen;
}

flow::PcSet reachable(const Function& fn, int start, int lo, int hi) {
  const flow::Facts& f = fn.flowFacts();
  flow::PcSet seen(positions(fn), lo, hi);
  std::vector<int> stack{start};
  while (!stack.empty()) {
    const int pc = stack.back();
    stack.pop_back();
    if (pc < lo || (hi >= 0 && pc >= hi)) continue;
    if (!seen.insert(pc)) continue;
    for (int s : f.successors.get(pc)) stack.push_back(s);
  }
  return seen;
}

ScopeResult scope(const Function& fn, int start, int end, const flow::RegMask& extra) {
  const flow::Facts& f = fn.flowFacts();
  ScopeResult out{reachable(fn, start, start, end), std::nullopt};
  if (!fn.normalMode()) return out;
  const flow::PcSet& pcs = out.pcs;
  const int last = codeEnd(fn);

  flow::RegMask candidates = touchedIn(f, pcs)
                           .andNot(flow::maskAbove(0, fn.proto().parameters))
                           .andNot(f.liveIn.get(start).andNot(extra))
                           .andNot(f.refs & f.exposedIn.get(start));

  // What is still live, or still captured, where control leaves the body
  // belongs to an enclosing scope.
  pcs.forEach([&](int h) {
    for (int t : f.successors.get(h)) {
      if (pcs.contains(t)) continue;
      candidates = candidates.andNot(f.liveIn.get(t).andNot(edgeKills(f, h, t)));
      if (t != last) candidates = candidates.andNot(f.refs & f.exposedOut.get(h));
    }
  });

  // A register closed inside the body and touched again after the close is
  // two locals, unless the closed one is the local of a nested block. The
  // closes are judged against the same candidates, so their order does not
  // matter.
  flow::RegMask closedAndReused;
  pcs.forEach([&](int c) {
    const bytecode::Instruction* ins = f.instructions.get(c);
    if (ins == nullptr || ins->op != bytecode::op::CLOSEUPVALS) return;
    const flow::RegMask closed = flow::maskAbove(ins->a, fn.proto().stackSize) & f.exposedIn.get(c) & candidates;
    if (closed.isZero()) return;
    const flow::RegMask after = closed & touchedIn(f, reach(fn, ins->nextPC, &pcs, start));
    after.forEach([&](int r) {
      if (!isNestedClosedLifetime(fn, start, pcs, c, ins->nextPC, r)) closedAndReused.add(r);
    });
  });
  out.regs = candidates.andNot(closedAndReused).andNot(fn.boxed());
  return out;
}

bool isClosedAndReusedInScope(const Function& fn, const flow::PcSet& pcs, int start, int pc, int r) {
  const flow::Facts& f = fn.flowFacts();
  // One walk from the positions after all such closes: the union of the
  // walks from each of them, without walking the scope once per close.
  std::vector<int> stack;
  reach(fn, pc, &pcs, start).forEach([&](int d) {
    const bytecode::Instruction* ins = f.instructions.get(d);
    if (ins != nullptr && ins->op == bytecode::op::CLOSEUPVALS && ins->a <= r && f.exposedIn.get(d).has(r))
      stack.push_back(ins->nextPC);
  });
  flow::PcSet seen = visitedWithin(fn, pcs);
  while (!stack.empty()) {
    const int x = stack.back();
    stack.pop_back();
    if (x == start || !pcs.contains(x) || !seen.insert(x)) continue;
    if (f.touches.get(x).has(r)) return true;
    for (int s : f.successors.get(x)) stack.push_back(s);
  }
  return false;
}

bool isNestedClosedLifetime(const Function& fn, int start, const flow::PcSet& pcs, int closePC, int closeNext, int r) {
  const flow::Facts& f = fn.flowFacts();
  const int last = codeEnd(fn);

  // The lifetime: backwards from the close while r is live or captured. A
  // position outside the scope ends the test before it could be inserted.
  flow::PcSet lifetime = visitedWithin(fn, pcs);
  std::vector<int> stack{closePC};
  while (!stack.empty()) {
    const int pc = stack.back();
    stack.pop_back();
    if (!pcs.contains(pc)) return false;
    if (!lifetime.insert(pc)) continue;
    if (!f.liveIn.get(pc).has(r) && !f.exposedIn.get(pc).has(r)) continue;
    for (int p : f.preds.get(pc)) stack.push_back(p);
  }
  if (lifetime.contains(start)) return false;

  // Nothing of it may leak out of the lifetime.
  bool leaks = false;
  lifetime.forEach([&](int p) {
    if (leaks) return;
    for (int t : f.successors.get(p)) {
      if (lifetime.contains(t) || t == last) continue;
      if (f.liveIn.get(t).andNot(edgeKills(f, p, t)).has(r) || f.exposedOut.get(p).has(r)) {
        leaks = true;
        return;
      }
    }
  });
  if (leaks) return false;

  // The body can get past the lifetime without entering it.
  flow::PcSet seen = visitedWithin(fn, pcs);
  stack.assign(1, start);
  while (!stack.empty()) {
    const int pc = stack.back();
    stack.pop_back();
    if (lifetime.contains(pc)) continue;
    if (pc == closeNext) return true;
    if (!pcs.contains(pc) || !seen.insert(pc)) continue;
    for (int s : f.successors.get(pc)) stack.push_back(s);
  }

  // Or the lifetime lies inside a loop of the body.
  bool inLoop = false;
  f.backedges.forEach([&](int h, const std::vector<bytecode::Instruction>& jumps) {
    if (inLoop || h <= start || !pcs.contains(h)) return;
    for (const bytecode::Instruction& j : jumps) {
      if (!pcs.contains(j.pc)) continue;
      bool inside = true;
      lifetime.forEach([&](int p) { inside = inside && p >= h && p <= j.pc; });
      if (inside) {
        inLoop = true;
        return;
      }
    }
  });
  return inLoop;
}

}  // namespace mordwyn::decompiler::function

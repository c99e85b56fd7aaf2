#include "decompiler/structure/value_shape.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/facts.h"
#include "decompiler/flow/pc_set.h"

namespace mordwyn::decompiler::structure {
namespace {

// A call without a result or with an open result list is a statement.
bool isStatementCall(const bytecode::Instruction& ins) {
  return bytecode::opcodeTables().callOps.contains(ins) && ins.c < 2;
}

// The region's positions, tests and written registers; false when a node
// rules the candidate out.
bool collectNodes(const flow::Facts& fx, int first, int join, ValueCandidate& out) {
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  // Every position walked lies in [first, join): one bit each.
  flow::PcSet seen(static_cast<std::size_t>(std::max(join, 0)) + 1, first, join);
  std::vector<int> stack{first};
  seen.insert(first);
  int tests = 0;
  while (!stack.empty()) {
    const int pc = stack.back();
    stack.pop_back();
    const bytecode::Instruction* ins = fx.instructions.get(pc);
    if (ins == nullptr || fx.backedges.contains(pc)) return false;
    if (static_cast<int>(out.nodes.size()) >= kMaxValueNodes) return false;
    if (t.barrierOps.contains(*ins) || isStatementCall(*ins)) return false;
    out.nodes.push_back(pc);
    if (t.testOps.contains(*ins)) ++tests;
    out.written |= fx.writes.get(pc);
    for (int s : fx.successors.get(pc)) {
      if (s <= pc || s > join) return false;
      if (s == join || !seen.insert(s)) continue;
      stack.push_back(s);
    }
  }
  if (tests > kMaxValueTests) return false;
  std::sort(out.nodes.begin(), out.nodes.end());
  return true;
}

bool singleEntry(const flow::Facts& fx, const ValueCandidate& c) {
  for (int p : fx.preds.get(c.join))
    if (!c.hasNode(p)) return false;
  for (int n : c.nodes) {
    if (n == c.first) continue;
    for (int p : fx.preds.get(n))
      if (!c.hasNode(p)) return false;
  }
  return true;
}

// Stores only into tables the region made, and no written register
// captured by reference.
bool noOutsideEffects(const flow::Facts& fx, const ValueCandidate& c) {
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  for (int n : c.nodes) {
    const bytecode::Instruction* ins = fx.instructions.get(n);
    if (t.tableStoreOps.contains(*ins) && !(ins->b < 256 && c.written.has(ins->b))) return false;
    if (!((fx.exposedIn.get(n) | fx.exposedOut.get(n)) & c.written).isZero()) return false;
  }
  return true;
}

// Every path from the test to the join writes the target (or keeps a
// seed the test does not read, or passes a truth test of the target).
bool everyPathWrites(const flow::Facts& fx, const ValueCandidate& c, bool settled0) {
  struct WorkItem {
    int pc;
    bool settled;
  };
  // The region's positions lie in [first, join): one set per settled state.
  const std::size_t size = static_cast<std::size_t>(std::max(c.join, 0)) + 1;
  std::array<flow::PcSet, 2> seen{flow::PcSet(size, c.first, c.join), flow::PcSet(size, c.first, c.join)};
  std::vector<WorkItem> work{{c.first, settled0}};
  seen[settled0 ? 1 : 0].insert(c.first);
  while (!work.empty()) {
    const WorkItem w = work.back();
    work.pop_back();
    const bytecode::Instruction* ins = fx.instructions.get(w.pc);
    const bool settled = w.settled || fx.writes.get(w.pc).has(c.target) || (ins != nullptr && isTruthTestOf(*ins, c.target));
    for (int s : fx.successors.get(w.pc)) {
      if (s == c.join) {
        if (!settled) return false;
        continue;
      }
      if (seen[settled ? 1 : 0].insert(s)) work.push_back({s, settled});
    }
  }
  return true;
}

}  // namespace

bool isTruthTestOf(const bytecode::Instruction& ins, int reg) {
  return bytecode::opcodeTables().truthTestOps.contains(ins) && static_cast<int>(ins.a) == reg;
}

std::optional<ValueCandidate> valueShape(const expr::FunctionContext& fn, const expr::Block& b, int end, const bytecode::Instruction& test) {
  if (fn.dispatch() || b.hasOpenList()) return std::nullopt;
  const flow::Facts& fx = fn.flowFacts();
  const int first = test.pc;
  const int* join = fx.joins.find(first);
  if (join == nullptr || *join <= first || *join > end || fx.instructions.get(*join) == nullptr) return std::nullopt;

  ValueCandidate c;
  c.first = first;
  c.join = *join;
  if (!collectNodes(fx, first, c.join, c)) return std::nullopt;
  if (!singleEntry(fx, c) || !noOutsideEffects(fx, c)) return std::nullopt;

  const flow::RegMask live = c.written & fx.liveIn.get(c.join);
  const std::optional<int> m = live.singleReg();
  if (!m || fx.exposedIn.get(c.join).has(*m) || fn.isBoxed(*m)) return std::nullopt;
  c.target = *m;

  const bool settled0 = isSeedLiteral(b.pendingAt(c.target)) && !fx.uses.get(first).has(c.target);
  if (!everyPathWrites(fx, c, settled0)) return std::nullopt;

  c.existingTarget =
      c.target < fn.proto().parameters || fx.liveIn.get(first).has(c.target) || b.isPinned(c.target);
  if (!c.existingTarget && !b.lines().empty()) {
    Result<std::string> name = fn.readText(c.target);
    if (name.ok() && !name->empty()) {
      c.namedIn = &b.lines();
      c.namedLines = b.lines().size();
      c.targetName = std::move(name).value();
    }
  }
  return c;
}

}  // namespace mordwyn::decompiler::structure

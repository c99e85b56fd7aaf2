#include "decompiler/flow/capture_reuse.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/liveness.h"
#include "decompiler/flow/reach_summary.h"

namespace mordwyn::decompiler::flow::factsteps {

namespace {

// Closure positions in `captured[r]` from which a CLOSEUPVALS that closes r
// and has r in reusedAtClose is reachable without first passing another
// CLOSEUPVALS that closes r. Searched backwards from those CLOSEUPVALS, once
// per register, instead of forwards once per closure.
void reusedCapturesOf(Facts& f, const PcMasks& closing, int r, const std::vector<int>& closurePcs) {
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
    if (reaches.contains(x)) f.reusedCaptures.insert(CoveredKey{x, r});
}

// The summary's answer for one position, by a walk over (position, a call
// passed) from it: a function with one close to ask about is cheaper walked
// once than summarised whole. The exit is never entered.
std::pair<RegMask, RegMask> reachFrom(const Facts& f, int exit, int start, std::size_t dense) {
  if (start == exit || !f.instructions.contains(start)) return {};
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  constexpr std::uint8_t kPlain = 1, kAfterCall = 2;
  PcMap<std::uint8_t> seen(dense);
  std::vector<std::pair<int, bool>> work{{start, false}};
  seen.slot(start) = kPlain;
  RegMask writes, readsAfterCall;
  while (!work.empty()) {
    const auto [pc, afterCall] = work.back();
    work.pop_back();
    writes |= f.writes.get(pc);
    if (afterCall) readsAfterCall |= f.uses.get(pc);
    const bool next = afterCall || t.callOps.contains(f.instructions.at(pc));
    const std::uint8_t mark = next ? kAfterCall : kPlain;
    for (int s : f.successors.get(pc)) {
      if (s == exit || !f.instructions.contains(s)) continue;
      std::uint8_t& marks = seen.slot(s);
      if ((marks & mark) != 0) continue;
      marks |= mark;
      work.push_back({s, next});
    }
  }
  return {writes, readsAfterCall};
}

}  // namespace

void captureReuse(Facts& f, const bytecode::Proto& proto, const std::vector<int>& nodes, const FlatGraph* graph) {
  // Without a closure nothing is captured, exposed or reused.
  if (f.closures.empty()) return;
  const int exit = nodes.back();
  // Both tables are read at every position the walk reaches: positions
  // index them directly, as they do the other tables.
  const std::size_t dense = denseSizeFor(nodes);
  PcMasks opening(dense);
  for (int pc : f.pcOrder) {
    if (!isClosureOp(f.instructions.at(pc))) continue;
    const auto it = f.closures.find(pc);
    if (it == f.closures.end()) continue;
    for (const bytecode::Instruction& cap : it->second.captures) {
      if (kindOf(cap) != CaptureKind::byReference) continue;
      f.refs.add(cap.b);
      opening.slot(pc).add(cap.b);
      f.captured[cap.b].push_back(pc);
    }
  }

  if (opening.empty()) return;
  PcMasks closing(dense);
  std::vector<int> closePcs;
  for (int pc : f.pcOrder) {
    const bytecode::Instruction& ins = f.instructions.at(pc);
    if (ins.op != bytecode::op::CLOSEUPVALS) continue;
    closing.set(pc, maskAbove(ins.a, proto.stackSize));
    closePcs.push_back(pc);
  }

  // The walk starts at position 0, the first instruction.
  ExposureResult ex = graph != nullptr && graph->index.find(0) >= 0
                          ? exposure(nodes, *graph, opening, closing, 0)
                          : exposure(nodes, f.successors, f.preds, opening, closing, 0);
  f.exposedIn = std::move(ex.exposedIn);
  f.exposedOut = std::move(ex.exposedOut);

  // Closes that leave an exposed register: one is answered by a walk, more
  // by one summary of the graph, so that the work stays linear.
  std::vector<std::pair<int, RegMask>> exposedAtClose;
  for (int c : closePcs) {
    const RegMask e = f.exposedIn.get(c) & closing.get(c);
    if (!e.isZero()) exposedAtClose.push_back({c, e});
  }
  std::optional<ReachSummary> reach;
  if (exposedAtClose.size() > 1) reach.emplace(f, exit);
  for (const auto& [c, e] : exposedAtClose) {
    const int after = f.instructions.at(c).nextPC;
    const auto [w, r] = reach ? reach->from(after) : reachFrom(f, exit, after, dense);
    const RegMask u = e & (w | r);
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

}  // namespace mordwyn::decompiler::flow::factsteps

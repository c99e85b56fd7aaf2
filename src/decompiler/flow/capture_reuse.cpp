#include "decompiler/flow/capture_reuse.h"

#include <algorithm>
#include <cstdint>
#include <utility>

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

  std::optional<ReachSummary> reach;
  for (int c : closePcs) {
    const RegMask e = f.exposedIn.get(c) & closing.get(c);
    if (e.isZero()) continue;
    if (!reach) reach.emplace(f, exit);
    const auto [w, r] = reach->from(f.instructions.at(c).nextPC);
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

/*
 * Works out where a for loop goes when it never runs, runs out or is jumped out of, and writes the
 * code that depends on it. analyseForExits comes first and gathers the facts and flag names in a
 * ForExits; continueAfterFor later reads that record, emits the guarded code and returns where the
 * walk resumes. At most one of ranFlag, brokeFlag and resultInit is set, because a second exit is
 * not accepted once a ran flag exists. The code here tests the flags but does not write their
 * assignments.
 */
#include "decompiler/structure/loop_exits.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/facts.h"

namespace mordwyn::decompiler::structure {
namespace {

bool isJump(const bytecode::Instruction& ins) { return ins.is(bytecode::op::JUMP) || ins.is(bytecode::op::JUMPBACK) || ins.is(bytecode::op::JUMPX); }

// Follows forward jumps from pc; each step moves forward, so the walk ends.
int followForward(const StructureContext& fn, int pc) {
  const flow::Facts& fx = fn.flowFacts();
  for (;;) {
    const bytecode::Instruction* ins = fx.instructions.get(pc);
    if (ins == nullptr || !isJump(*ins)) return pc;
    const int t = fn.target(*ins);
    if (t <= pc) return pc;
    pc = t;
  }
}

// The positions reachable from P.nextPC without leaving [P.nextPC, L.pc).
std::vector<int> bodyPositions(const StructureContext& fn, int from, int to) {
  // Positions come in visiting order, not sorted, and the latch at `to` is left out.
  std::vector<int> out;
  if (from >= to) return out;
  const flow::Facts& fx = fn.flowFacts();
  std::vector<char> seen(static_cast<std::size_t>(to - from), 0);
  std::vector<int> stack{from};
  while (!stack.empty()) {
    const int pc = stack.back();
    stack.pop_back();
    if (pc < from || pc >= to || seen[static_cast<std::size_t>(pc - from)] != 0) continue;
    seen[static_cast<std::size_t>(pc - from)] = 1;
    out.push_back(pc);
    for (int s : fx.successors.get(pc)) stack.push_back(s);
  }
  return out;
}

// The one position beyond the loop's exit (up to end) the body jumps to; 0
// when there is none or several. A RETURN's edge to the end of the code is
// no jump out of the loop and does not count.
int secondExit(const StructureContext& fn, const ForExits& x, int end, bool& breaksToExit) {
  const flow::Facts& fx = fn.flowFacts();
  const int codeEnd = static_cast<int>(fn.proto().code.size());
  int candidate = 0;
  bool conflict = false;
  breaksToExit = false;
  for (int pc : x.bodyPCs) {
    const bytecode::Instruction* ins = fx.instructions.get(pc);
    const bool returns = ins != nullptr && ins->is(bytecode::op::RETURN);
    for (int s : fx.successors.get(pc)) {
      if (s == x.exit) breaksToExit = true;
      // Targets past end are ignored rather than treated as a conflict. With the exit at 40, body
      // jumps to 46 and 46 give 46, while 46 and 50 give 0.
      if (s <= x.exit || s > end || (returns && s == codeEnd)) continue;
      if (candidate == 0) candidate = s;
      else if (s != candidate) conflict = true;
    }
  }
  // analyseForExits must have settled ranFlag by now: a loop that needs it gets no second exit.
  if (candidate == 0 || conflict || !x.ranFlag.empty()) return 0;
  // The code between the exits must be reached only from the first of them.
  const std::vector<int>& order = fx.pcOrder;
  // An entry from before the exit or from the candidate onward would run code that the wrapping if
  // could skip.
  for (auto it = std::lower_bound(order.begin(), order.end(), x.exit + 1); it != order.end() && *it < candidate; ++it)
    for (int p : fx.preds.get(*it))
      if (p < x.exit || p >= candidate) return 0;
  return candidate;
}

// The constant text a result variable starts with, for a load at `exit`
// that falls through to X.
std::optional<std::string> resultConstant(const bytecode::Instruction& ins) {
  // A LOADB that also skips an instruction is refused, since it does not fall through.
  if (ins.is(bytecode::op::LOADB) && ins.c == 0 && ins.b <= 1) return std::string(ins.b != 0 ? "true" : "false");
  // The 16-bit operand is signed: 65535 reads as -1.
  if (ins.is(bytecode::op::LOADN)) return std::to_string(static_cast<std::int16_t>(ins.d));
  if (ins.is(bytecode::op::LOADNIL)) return std::string("nil");
  return std::nullopt;
}

// The result-variable form: the code after the loop's normal exit loads a
// constant into R, and every write of R in the body jumps straight to X.
std::optional<std::string> resultInit(const StructureContext& fn, const ForExits& x, const bytecode::Instruction& P,
                                      bool breaksToExit, const flow::RegMask& headerReads) {
  if (breaksToExit) return std::nullopt;
  const flow::Facts& fx = fn.flowFacts();
  // The load must be all there is between the exit and altExit, as continueAfterFor drops that
  // stretch when this form is chosen.
  const bytecode::Instruction* load = fx.instructions.get(x.exit);
  if (load == nullptr || load->nextPC != x.altExit) return std::nullopt;
  std::optional<std::string> constant = resultConstant(*load);
  if (!constant) return std::nullopt;
  const int R = load->a;
  // Setting R ahead of the loop changes what it holds during the loop, so a read in the body or
  // header, or a use outside this form, rules it out.
  if (x.bodyReads.has(R) || fx.refs.has(R) || fn.isBoxed(R) || fx.exposedIn.get(P.pc).has(R) ||
      fx.exposedOut.get(P.pc).has(R) || headerReads.has(R))
    return std::nullopt;
  for (int pc : x.bodyPCs) {
    if (!fx.writes.get(pc).has(R)) continue;
    const bytecode::Instruction* ins = fx.instructions.get(pc);
    const bytecode::Instruction* next = ins == nullptr ? nullptr : fx.instructions.get(ins->nextPC);
    // A write followed by anything but the jump to altExit could leave its value in R when the
    // loop runs out, where the constant belongs.
    if (next == nullptr || !isJump(*next) || fn.target(*next) != x.altExit) return std::nullopt;
  }
  Result<std::string> text = fn.readText(R);
  if (!text.ok()) return std::nullopt;
  return *text + " = " + *constant;
}

void appendWrapped(expr::Block& b, const std::string& head, text::Lines inner) {
  text::Lines lines{head};
  for (std::string& l : text::indentLines(std::move(inner))) lines.push_back(std::move(l));
  lines.emplace_back("end");
  b.emitLines(std::move(lines));
}

}  // namespace

// RETURNs at two positions match by first register and count; a count field of 0 is open-ended and
// does not match.
bool sameExit(const StructureContext& fn, int a, int b) {
  a = followForward(fn, a);
  b = followForward(fn, b);
  if (a == b) return true;
  const flow::Facts& fx = fn.flowFacts();
  const bytecode::Instruction* x = fx.instructions.get(a);
  const bytecode::Instruction* y = fx.instructions.get(b);
  return x != nullptr && y != nullptr && x->is(bytecode::op::RETURN) && y->is(bytecode::op::RETURN) && x->a == y->a && x->b == y->b &&
         x->b != 0;
}

Result<ForExits> analyseForExits(StructureContext& fn, const bytecode::Instruction& P, const bytecode::Instruction& L, int end,
                                 const flow::RegMask& headerReads) {
  const flow::Facts& fx = fn.flowFacts();
  ForExits x;
  x.numeric = P.is(bytecode::op::FORNPREP);
  x.exit = L.nextPC;
  if (x.numeric) {
    x.skip = fn.target(P);
    // A skip that merely leads to the same place becomes the exit itself, so no flag is made. With
    // P at word 7, exit 30 and skip 34, a flag ending in _ran7 is made.
    if (sameExit(fn, x.skip, x.exit)) x.skip = x.exit;
    if (x.skip < x.exit)
      return Error::unstructured(format("Numeric loop skips into its body at word %d", P.pc));
    if (x.skip > x.exit) x.ranFlag = fn.prefix() + "_ran" + std::to_string(P.pc);
  }
  x.bodyPCs = bodyPositions(fn, P.nextPC, L.pc);
  for (int pc : x.bodyPCs) {
    x.bodyWrites |= fx.writes.get(pc);
    x.bodyReads |= fx.uses.get(pc);
  }
  bool breaksToExit = false;
  x.altExit = secondExit(fn, x, end, breaksToExit);
  if (x.altExit > 0) {
    if (std::optional<std::string> init = resultInit(fn, x, P, breaksToExit, headerReads)) {
      x.resultInit = std::move(*init);
    } else {
      x.brokeFlag = fn.prefix() + "_broke" + std::to_string(P.pc);
    }
  }
  // A register counts as live after the loop if one of its endings needs it.
  x.liveAfter = fx.liveIn.get(x.exit);
  if (x.numeric) x.liveAfter |= fx.liveIn.get(x.skip);
  if (x.altExit > 0) x.liveAfter |= fx.liveIn.get(x.altExit);
  return x;
}

Result<int> continueAfterFor(StructureContext& fn, expr::Block& b, const ForExits& x, const bytecode::Instruction& P, int end,
                             LoopInfo* enclosing) {
  if (x.altExit > 0) {
    // The constant load at the exit is already covered by resultInit, so the walk jumps over it.
    if (!x.resultInit.empty()) return x.altExit;
    MORDWYN_ASSIGN_OR_RETURN(RegionResult r, fn.walkBody(x.exit, x.altExit, enclosing, -1, {}));
    appendWrapped(b, "if not " + x.brokeFlag + " then", std::move(r.lines));
    return x.altExit;
  }
  if (x.ranFlag.empty()) return x.exit;
  if (x.skip <= end) {
    MORDWYN_ASSIGN_OR_RETURN(RegionResult r, fn.walkBody(x.exit, x.skip, enclosing, -1, {}));
    appendWrapped(b, "if " + x.ranFlag + " then", std::move(r.lines));
    return x.skip;
  }
  std::string word;
  // A skip past the region can still be written when it is the enclosing loop's exit or continue
  // point; the code at x.exit then follows unwrapped, since the guard has already left.
  if (enclosing != nullptr && x.skip == enclosing->exit) {
    word = "break";
  } else if (enclosing != nullptr && enclosing->isContinue(x.skip)) {
    word = "continue";
    enclosing->hasContinue = true;
  } else {
    return Error::unstructured(format("Numeric loop skip crosses its region at word %d", P.pc));
  }
  b.emit("if not " + x.ranFlag + " then " + word + " end");
  return x.exit;
}

}  // namespace mordwyn::decompiler::structure

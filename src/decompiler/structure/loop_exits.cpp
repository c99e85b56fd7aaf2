#include "decompiler/structure/loop_exits.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/facts.h"

namespace mordwyn::decompiler {
namespace {

bool isJump(const Instruction& ins) { return ins.is(op::JUMP) || ins.is(op::JUMPBACK) || ins.is(op::JUMPX); }

// Follows forward jumps from pc; each step moves forward, so the walk ends.
int followForward(const structureContext& fn, int pc) {
  const facts& fx = fn.flowFacts();
  for (;;) {
    const Instruction* ins = fx.instructions.get(pc);
    if (ins == nullptr || !isJump(*ins)) return pc;
    const int t = fn.target(*ins);
    if (t <= pc) return pc;
    pc = t;
  }
}

// The positions reachable from P.NextPC without leaving [P.NextPC, L.PC).
std::vector<int> bodyPositions(const structureContext& fn, int from, int to) {
  std::vector<int> out;
  if (from >= to) return out;
  const facts& fx = fn.flowFacts();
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
int secondExit(const structureContext& fn, const forExits& x, int end, bool& breaksToExit) {
  const facts& fx = fn.flowFacts();
  const int codeEnd = static_cast<int>(fn.proto().Code.size());
  int candidate = 0;
  bool conflict = false;
  breaksToExit = false;
  for (int pc : x.bodyPCs) {
    const Instruction* ins = fx.instructions.get(pc);
    const bool returns = ins != nullptr && ins->is(op::RETURN);
    for (int s : fx.successors.get(pc)) {
      if (s == x.exit) breaksToExit = true;
      if (s <= x.exit || s > end || (returns && s == codeEnd)) continue;
      if (candidate == 0) candidate = s;
      else if (s != candidate) conflict = true;
    }
  }
  if (candidate == 0 || conflict || !x.ranFlag.empty()) return 0;
  // The code between the exits must be reached only from the first of them.
  const std::vector<int>& order = fx.pcOrder;
  for (auto it = std::lower_bound(order.begin(), order.end(), x.exit + 1); it != order.end() && *it < candidate; ++it)
    for (int p : fx.preds.get(*it))
      if (p < x.exit || p >= candidate) return 0;
  return candidate;
}

// The constant text a result variable starts with, for a load at `exit`
// that falls through to X.
std::optional<std::string> resultConstant(const Instruction& ins) {
  if (ins.is(op::LOADB) && ins.C == 0 && ins.B <= 1) return std::string(ins.B != 0 ? "true" : "false");
  if (ins.is(op::LOADN)) return std::to_string(static_cast<std::int16_t>(ins.D));
  if (ins.is(op::LOADNIL)) return std::string("nil");
  return std::nullopt;
}

// The result-variable form: the code after the loop's normal exit loads a
// constant into R, and every write of R in the body jumps straight to X.
std::optional<std::string> resultInit(const structureContext& fn, const forExits& x, const Instruction& P,
                                      bool breaksToExit, const regMask& headerReads) {
  if (breaksToExit) return std::nullopt;
  const facts& fx = fn.flowFacts();
  const Instruction* load = fx.instructions.get(x.exit);
  if (load == nullptr || load->NextPC != x.altExit) return std::nullopt;
  std::optional<std::string> constant = resultConstant(*load);
  if (!constant) return std::nullopt;
  const int R = load->A;
  if (x.bodyReads.has(R) || fx.refs.has(R) || fn.isBoxed(R) || fx.exposedIn.get(P.PC).has(R) ||
      fx.exposedOut.get(P.PC).has(R) || headerReads.has(R))
    return std::nullopt;
  for (int pc : x.bodyPCs) {
    if (!fx.writes.get(pc).has(R)) continue;
    const Instruction* ins = fx.instructions.get(pc);
    const Instruction* next = ins == nullptr ? nullptr : fx.instructions.get(ins->NextPC);
    if (next == nullptr || !isJump(*next) || fn.target(*next) != x.altExit) return std::nullopt;
  }
  Result<std::string> text = fn.readText(R);
  if (!text.ok()) return std::nullopt;
  return *text + " = " + *constant;
}

void appendWrapped(block& b, const std::string& head, Lines inner) {
  Lines lines{head};
  for (std::string& l : indentLines(std::move(inner))) lines.push_back(std::move(l));
  lines.emplace_back("end");
  b.emitLines(lines);
}

}  // namespace

bool sameExit(const structureContext& fn, int a, int b) {
  a = followForward(fn, a);
  b = followForward(fn, b);
  if (a == b) return true;
  const facts& fx = fn.flowFacts();
  const Instruction* x = fx.instructions.get(a);
  const Instruction* y = fx.instructions.get(b);
  return x != nullptr && y != nullptr && x->is(op::RETURN) && y->is(op::RETURN) && x->A == y->A && x->B == y->B &&
         x->B != 0;
}

Result<forExits> analyseForExits(structureContext& fn, const Instruction& P, const Instruction& L, int end,
                                 const regMask& headerReads) {
  const facts& fx = fn.flowFacts();
  forExits x;
  x.numeric = P.is(op::FORNPREP);
  x.exit = L.NextPC;
  if (x.numeric) {
    x.skip = fn.target(P);
    if (sameExit(fn, x.skip, x.exit)) x.skip = x.exit;
    if (x.skip < x.exit)
      return Error::unstructured(format("Numeric loop skips into its body at word %d", P.PC));
    if (x.skip > x.exit) x.ranFlag = fn.prefix() + "_ran" + std::to_string(P.PC);
  }
  x.bodyPCs = bodyPositions(fn, P.NextPC, L.PC);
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
      x.brokeFlag = fn.prefix() + "_broke" + std::to_string(P.PC);
    }
  }
  x.liveAfter = fx.liveIn.get(x.exit);
  if (x.numeric) x.liveAfter |= fx.liveIn.get(x.skip);
  if (x.altExit > 0) x.liveAfter |= fx.liveIn.get(x.altExit);
  return x;
}

Result<int> continueAfterFor(structureContext& fn, block& b, const forExits& x, const Instruction& P, int end,
                             loopInfo* enclosing) {
  if (x.altExit > 0) {
    if (!x.resultInit.empty()) return x.altExit;
    MORDWYN_ASSIGN_OR_RETURN(regionResult r, fn.walkBody(x.exit, x.altExit, enclosing, -1, {}));
    appendWrapped(b, "if not " + x.brokeFlag + " then", std::move(r.lines));
    return x.altExit;
  }
  if (x.ranFlag.empty()) return x.exit;
  if (x.skip <= end) {
    MORDWYN_ASSIGN_OR_RETURN(regionResult r, fn.walkBody(x.exit, x.skip, enclosing, -1, {}));
    appendWrapped(b, "if " + x.ranFlag + " then", std::move(r.lines));
    return x.skip;
  }
  std::string word;
  if (enclosing != nullptr && x.skip == enclosing->exit) {
    word = "break";
  } else if (enclosing != nullptr && enclosing->isContinue(x.skip)) {
    word = "continue";
    enclosing->hasContinue = true;
  } else {
    return Error::unstructured(format("Numeric loop skip crosses its region at word %d", P.PC));
  }
  b.emit("if not " + x.ranFlag + " then " + word + " end");
  return x.exit;
}

}  // namespace mordwyn::decompiler

#include "decompiler/structure/if_shapes.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/attempt.h"
#include "decompiler/flow/facts.h"
#include "decompiler/structure/if_lines.h"

namespace mordwyn::decompiler {
namespace {

std::string render(const condNode& c) { return renderCondWithLines(c, false).Text.str(); }


// Only NOP and CLOSEUPVALS lie in [from, end), reaching end exactly.
bool onlyNoOps(const FunctionContext& fn, int from, int end) {
  const facts& fx = fn.flowFacts();
  int pc = from;
  while (pc < end) {
    const Instruction* ins = fx.instructions.get(pc);
    if (ins == nullptr || !(ins->is(op::NOP) || ins->is(op::CLOSEUPVALS))) return false;
    pc = ins->NextPC;
  }
  return pc == end || from >= end;
}

bool isTestOf(std::span<const Instruction* const> tests, int pc) {
  for (const Instruction* t : tests)
    if (t->PC == pc) return true;
  return false;
}

bool enteredOnlyFromTests(const facts& fx, std::span<const Instruction* const> tests, int pc) {
  for (int p : fx.preds.get(pc))
    if (!isTestOf(tests, p)) return false;
  return true;
}

struct shapeState {
  structureContext& fn;
  const shapeInput& in;
  const Instruction& last;
  int J = 0;
  int next = 0;
  int p = 0;  // first line (exact mode only)
  int t = 0;  // guard line
};

using shapeResult = Result<std::optional<branchOutcome>>;

branchOutcome outcome(branchKind kind, int next, std::string cond = {}) {
  branchOutcome o;
  o.kind = kind;
  o.cond = std::move(cond);
  o.next = next;
  o.stop = next;
  return o;
}

shapeResult loopExit(shapeState& s) {
  const shapeInput& in = s.in;
  loopInfo* loop = in.loop;
  if (loop == nullptr || (!loop->isExit(s.J) && !loop->isContinue(s.J))) return std::optional<branchOutcome>{};
  const bool isBreak = loop->isExit(s.J);
  const std::string word = isBreak ? "break" : "continue";
  if (!isBreak) loop->hasContinue = true;
  const bool flagged = loop->altExit > 0 && s.J == loop->altExit && !loop->altFlag.empty();
  if (in.isWhileHead && isBreak && !flagged && in.b.empty() && !in.b.hasOpenList())
    return std::optional<branchOutcome>{outcome(branchKind::leading, s.next, render(in.cond))};
  MORDWYN_TRY(in.b.flushAll());
  const bool exact = s.fn.exactMode();
  if (flagged) {
    in.b.emit("if " + render(in.cond.negate()) + " then\n    " + loop->altFlag + " = true\n    break\nend");
    return std::optional<branchOutcome>{outcome(branchKind::next, s.next)};
  }
  const std::string g = render(in.cond.negate());
  if (hasRoomForMultilineGuard(s.fn, s.t, s.next)) {
    Lines lines;
    if (exact && s.p > 0) lines.push_back(makeExactLineTag(s.p));
    for (std::string& l : splitAtNewlines("if " + g + " then")) lines.push_back(std::move(l));
    if (exact && s.t > 0) lines.push_back("    " + makeExactLineTag(s.t + 1));
    lines.push_back("    " + word);
    lines.emplace_back("end");
    in.b.emitLines(lines);
  } else {
    if (exact && s.p > 0) in.b.emitLines({makeExactLineTag(s.p)});
    in.b.emit("if " + g + " then " + word + " end");
  }
  if (in.isWhileLatchEnd && isBreak && onlyNoOps(s.fn, s.next, in.end))
    return std::optional<branchOutcome>{outcome(branchKind::trailing, s.next, g)};
  return std::optional<branchOutcome>{outcome(branchKind::next, s.next)};
}

// A test and two LOADBs that put the condition's value into one register.
shapeResult booleanLoads(shapeState& s, bool& handled) {
  const shapeInput& in = s.in;
  const facts& fx = s.fn.flowFacts();
  handled = false;
  if (s.J >= in.end) return std::optional<branchOutcome>{};
  const Instruction* a = fx.instructions.get(s.next);
  const Instruction* b = fx.instructions.get(s.J);
  if (a == nullptr || b == nullptr || !a->is(op::LOADB) || a->C != 1 || a->NextPC != s.J || !b->is(op::LOADB) ||
      b->C != 0 || b->A != a->A || a->B > 1 || b->B != 1 - a->B)
    return std::optional<branchOutcome>{};
  if (!enteredOnlyFromTests(fx, in.tests, s.next) || !enteredOnlyFromTests(fx, in.tests, s.J))
    return std::optional<branchOutcome>{};
  const condNode v = a->B == 1 ? in.cond : in.cond.negate();
  if (!condBoolean(v)) return std::optional<branchOutcome>{};
  handled = true;
  const Value value = renderCondWithLines(v, false);
  for (int r = 0; r < 256; ++r)
    if (value.Regs.has(r) && in.b.hasPending(r)) MORDWYN_TRY(in.b.flush(r));
  MORDWYN_TRY(in.b.define(a->A, value, s.J));
  return std::optional<branchOutcome>{outcome(branchKind::next, b->NextPC)};
}

// A then part that jumps to the join from inside a nested block: the else
// part two paths share, guarded by a flag local. When it does not work out
// either, the error of the first then walk stands.
shapeResult sharedElsePart(shapeState& s, int L, const Error& first) {
  const shapeInput& in = s.in;
  attempt trial(s.fn);
  Result<regionResult> elsePart = s.fn.walkBody(s.J, L, in.loop, -1, {});
  if (!elsePart.ok()) return first;
  const std::string flag = s.fn.prefix() + "_else" + std::to_string(s.last.PC);
  Result<regionResult> thenPart = [&] {
    const structureContext::sharedElseScope sharing(s.fn, sharedElse{L, s.J, flag});
    return s.fn.walkBody(s.next, s.J, in.loop, -1, {});
  }();
  if (!thenPart.ok()) return first;
  trial.commit();
  Lines lines{"local " + flag + " = true"};
  for (std::string& l : ifLinesAt(s.fn, in.cond, nullptr, s.p, thenPart.value())) lines.push_back(std::move(l));
  lines.push_back("if " + flag + " then");
  for (std::string& l : indentLines(std::move(elsePart.value().lines))) lines.push_back(std::move(l));
  lines.emplace_back("end");
  in.b.emitLines(lines);
  return std::optional<branchOutcome>{outcome(branchKind::next, L)};
}

// Control leaves [from, to) only through exits and continue targets of the
// loop, or by returning: the stretch never reaches any join of its own.
bool leavesOnlyThroughLoop(const FunctionContext& fn, int from, int to, const loopInfo* loop) {
  if (loop == nullptr || from >= to) return false;
  const facts& fx = fn.flowFacts();
  const int length = static_cast<int>(fn.proto().Code.size());
  std::vector<char> seen(static_cast<std::size_t>(to - from), 0);
  std::vector<int> stack{from};
  while (!stack.empty()) {
    const int pc = stack.back();
    stack.pop_back();
    if (seen[static_cast<std::size_t>(pc - from)] != 0) continue;
    seen[static_cast<std::size_t>(pc - from)] = 1;
    for (int succ : fx.successors.get(pc)) {
      if (succ >= from && succ < to) {
        stack.push_back(succ);
      } else if (succ != length && !loop->isExit(succ) && !loop->isContinue(succ)) {
        return false;
      }
    }
  }
  return true;
}

bool breakOnly(const Lines& lines) {
  const SingleRealLine r = singleRealLine(lines);
  return r.ok && r.line == "break";
}

shapeResult generalIf(shapeState& s) {
  const shapeInput& in = s.in;
  structureContext& fn = s.fn;
  const facts& fx = fn.flowFacts();
  const int* k = fx.joins.find(s.last.PC);
  if (k == nullptr) return Error::unstructured(format("Branch at word %d never reaches an exit", s.last.PC));
  // A then part that only leaves the loop (break, continue, return) has no
  // join of its own; the postdominator then lies inside it, and the
  // statement ends at the else start.
  const int K = *k < s.J && s.J <= in.end && leavesOnlyThroughLoop(fn, s.next, s.J, in.loop) ? s.J : *k;
  if (s.J > in.end && s.J != in.join) return std::optional<branchOutcome>{};
  MORDWYN_TRY(in.b.flushAll());

  if (s.J > in.end) {
    MORDWYN_ASSIGN_OR_RETURN(regionResult thenPart, fn.walkBody(s.next, in.end, in.loop, in.join, {}));
    in.b.emitLines(ifLinesAt(fn, in.cond, nullptr, s.p, thenPart));
    return std::optional<branchOutcome>{outcome(branchKind::stop, in.end)};
  }
  if (K < s.J) return Error::unstructured(format("Branch join precedes its else block at word %d", s.last.PC));
  const int L = refineJoin(fn, s.next, s.J, K, in.end, in.loop).value_or(K);
  const bool M = L > in.end;
  // A then part that does not structure leaves nothing behind: the shared
  // else part may still read it another way.
  Result<regionResult> walked = [&] {
    attempt trial(fn);
    Result<regionResult> r = fn.walkBody(s.next, s.J, in.loop, M ? in.join : L, {});
    if (r.ok()) trial.commit();
    return r;
  }();
  if (!walked.ok()) {
    if (walked.error().isUnstructured() && !M && s.J < L && fn.sharedElseInProgress() == nullptr)
      return sharedElsePart(s, L, walked.error());
    return walked.error();
  }
  regionResult thenPart = std::move(walked).value();
  const int stmtEnd = M ? in.end : L;

  if (thenPart.terminated || s.J >= stmtEnd) {
    const SingleRealLine single = singleRealLine(thenPart.lines);
    bool written = false;
    if (fn.hasLineInfo() && single.ok && (single.line == "break" || single.line == "continue") &&
        (single.tag < 1 || single.tag == s.p || single.tag == s.t) && hasRoomForMultilineGuard(fn, s.t, s.J)) {
      if (fn.exactMode()) {
        thenPart.lines = {makeExactLineTag(s.t + 1), single.line};
      } else {
        in.b.emitLines({"if " + render(in.cond) + " then", "    " + single.line, "end"});
        written = true;
      }
    }
    if (!written) in.b.emitLines(ifLinesAt(fn, in.cond, nullptr, s.p, thenPart));
    if (in.isWhileLatchEnd && breakOnly(thenPart.lines) && (s.J >= in.end || onlyNoOps(fn, s.J, in.end)))
      return std::optional<branchOutcome>{outcome(branchKind::trailing, s.J, render(in.cond))};
    return std::optional<branchOutcome>{outcome(branchKind::next, s.J)};
  }

  MORDWYN_ASSIGN_OR_RETURN(regionResult elsePart, fn.walkBody(s.J, stmtEnd, in.loop, M ? in.join : -1, {}));
  bool trailing = false;
  std::string trailingCond;
  if (!thenPart.lines.empty() && (!elsePart.terminated || thenPart.declaresLocal)) {
    in.b.emitLines(ifLinesAt(fn, in.cond, &elsePart, s.p, thenPart));
  } else {
    const condNode inverted = in.cond.negate();
    in.b.emitLines(ifLinesAt(fn, inverted, nullptr, s.p, elsePart));
    in.b.emitLines(thenPart.lines);
    if (in.isWhileLatchEnd && !M && thenPart.lines.empty() && elsePart.terminated && breakOnly(elsePart.lines) &&
        (L >= in.end || onlyNoOps(fn, L, in.end))) {
      trailing = true;
      trailingCond = render(inverted);
    }
  }
  if (M) return std::optional<branchOutcome>{outcome(branchKind::stop, in.end)};
  if (trailing) return std::optional<branchOutcome>{outcome(branchKind::trailing, L, std::move(trailingCond))};
  return std::optional<branchOutcome>{outcome(branchKind::next, L)};
}

}  // namespace

shapeResult shape(structureContext& fn, const shapeInput& in) {
  if (in.tests.empty()) return std::optional<branchOutcome>{};
  const Instruction& last = *in.tests.back();
  const Instruction& first = *in.tests.front();
  shapeState s{fn, in, last};
  s.J = fn.target(last);
  s.next = last.NextPC;
  const bool lines = fn.hasLineInfo();
  s.p = lines && fn.exactMode() ? std::max(fn.lineAt(first.PC), 0) : 0;
  s.t = lines ? std::max(fn.lineAt(last.PC), 0) : 0;

  if (s.J < s.next || (s.J > in.end && s.J != in.join)) return loopExit(s);
  bool handled = false;
  MORDWYN_ASSIGN_OR_RETURN(std::optional<branchOutcome> loads, booleanLoads(s, handled));
  if (handled) return loads;
  return generalIf(s);
}

std::optional<int> refineJoin(const FunctionContext& fn, int start, int j, int k, int end, const loopInfo* loop) {
  const facts& fx = fn.flowFacts();
  const int length = static_cast<int>(fn.proto().Code.size());
  std::unordered_set<int> seen;
  std::vector<int> stack{start};
  std::optional<int> r;
  while (!stack.empty()) {
    const int pc = stack.back();
    stack.pop_back();
    if (pc < start || pc >= j || !seen.insert(pc).second) continue;
    for (int succ : fx.successors.get(pc)) {
      if (succ < j) {
        if (succ >= start) stack.push_back(succ);
        continue;
      }
      if (succ == length || (loop != nullptr && (loop->isExit(succ) || loop->isContinue(succ)))) continue;
      if (r && *r != succ) return std::nullopt;
      r = succ;
    }
  }
  if (!r || *r >= k || *r > end) return std::nullopt;
  return r;
}

bool hasRoomForMultilineGuard(const FunctionContext& fn, int g, int from) {
  if (!fn.hasLineInfo() || g <= 0) return false;
  const facts& fx = fn.flowFacts();
  const long long defined = fn.proto().LineDefined;
  int skipped = 0;
  const std::vector<int>& order = fx.pcOrder;
  for (auto it = std::lower_bound(order.begin(), order.end(), from); it != order.end(); ++it) {
    const Instruction* ins = fx.instructions.get(*it);
    if (ins == nullptr) continue;
    if (ins->is(op::FORGLOOP) || ins->is(op::FORNLOOP) || ins->is(op::JUMPBACK)) {
      ++skipped;
      continue;
    }
    const int d = fn.lineAt(*it);
    if (d <= 0) continue;
    if (!fn.isMain() && defined > 0 && d < defined) continue;
    return d >= g + skipped + 3;
  }
  return false;
}

}  // namespace mordwyn::decompiler

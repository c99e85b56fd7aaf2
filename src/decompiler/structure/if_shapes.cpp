/*
 * Turns a chain of conditional jumps into source text, judging by where its last jump goes
 * relative to the region being walked. Control enters at shape(), which fills a ShapeState and
 * tries the readings in order: loop exit, boolean loads, general if. The helpers write lines into
 * the caller's block and return the position where the walk goes on. An empty optional means that
 * a reading does not fit, while an Error is passed up. The condition holds on the fall-through
 * path, so text for the jump side needs its negation.
 */
#include "decompiler/structure/if_shapes.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/attempt.h"
#include "decompiler/flow/facts.h"
#include "decompiler/flow/pc_set.h"
#include "decompiler/structure/if_lines.h"

namespace mordwyn::decompiler::structure {
namespace {

std::string render(const expr::CondNode& c) { return expr::renderCondWithLines(c).text.str(); }


// Only NOP and CLOSEUPVALS lie in [from, end), reaching end exactly.
bool onlyNoOps(const expr::FunctionContext& fn, int from, int end) {
  const flow::Facts& fx = fn.flowFacts();
  int pc = from;
  while (pc < end) {
    const bytecode::Instruction* ins = fx.instructions.get(pc);
    if (ins == nullptr || !(ins->is(bytecode::op::NOP) || ins->is(bytecode::op::CLOSEUPVALS))) return false;
    pc = ins->nextPC;
  }
  // An empty or reversed range passes; a step that overshoots end does not.
  return pc == end || from >= end;
}

bool isTestOf(std::span<const bytecode::Instruction* const> tests, int pc) {
  for (const bytecode::Instruction* t : tests)
    if (t->pc == pc) return true;
  return false;
}

bool enteredOnlyFromTests(const flow::Facts& fx, std::span<const bytecode::Instruction* const> tests, int pc) {
  for (int p : fx.preds.get(pc))
    if (!isTestOf(tests, p)) return false;
  return true;
}

struct ShapeState {
  StructureContext& fn;
  const ShapeInput& in;
  const bytecode::Instruction& last;
  // Target of the last test, taken when the condition fails; an if has its else part here.
  int j = 0;
  int next = 0;
  int p = 0;  // first line (exact mode only)
  int t = 0;  // guard line
};

using ShapeResult = Result<std::optional<BranchOutcome>>;

BranchOutcome outcome(BranchKind kind, int next, std::string cond = {}) {
  BranchOutcome o;
  o.kind = kind;
  o.cond = std::move(cond);
  o.next = next;
  o.stop = next;
  return o;
}

// The jump is taken when the condition fails, so the guard tests the negation: if the loop goes on
// while x holds, the text is "if not x then break end".
ShapeResult loopExit(ShapeState& s) {
  const ShapeInput& in = s.in;
  LoopInfo* loop = in.loop;
  if (loop == nullptr || (!loop->isExit(s.j) && !loop->isContinue(s.j))) return std::optional<BranchOutcome>{};
  const bool isBreak = loop->isExit(s.j);
  const std::string word = isBreak ? "break" : "continue";
  if (!isBreak) loop->hasContinue = true;
  const bool flagged = loop->altExit > 0 && s.j == loop->altExit && !loop->altFlag.empty();
  // Becoming the while header requires that nothing precedes the test in the block, as such code
  // would have to run before the condition on each pass. The condition stays unnegated and nothing
  // is emitted. A flagged exit is left out because it needs a body in which to set the flag.
  if (in.isWhileHead && isBreak && !flagged && in.b.empty() && !in.b.hasOpenList())
    return std::optional<BranchOutcome>{outcome(BranchKind::leading, s.next, render(in.cond))};
  MORDWYN_TRY(in.b.flushAll());
  if (flagged) {
    in.b.emit("if " + render(in.cond.negate()) + " then\n    " + loop->altFlag + " = true\n    break\nend");
    return std::optional<BranchOutcome>{outcome(BranchKind::next, s.next)};
  }
  const std::string g = render(in.cond.negate());
  if (hasRoomForMultilineGuard(s.fn, s.t, s.next)) {
    text::Lines lines;
    if (std::string tag = s.fn.exactLineTag(s.p); !tag.empty()) lines.push_back(std::move(tag));
    for (std::string& l : splitAtNewlines("if " + g + " then")) lines.push_back(std::move(l));
    if (std::string tag = s.t > 0 ? s.fn.exactLineTag(s.t + 1) : std::string(); !tag.empty()) lines.push_back("    " + tag);
    lines.push_back("    " + word);
    lines.emplace_back("end");
    in.b.emitLines(std::move(lines));
  } else {
    if (std::string tag = s.fn.exactLineTag(s.p); !tag.empty()) in.b.emitLines({std::move(tag)});
    in.b.emit("if " + g + " then " + word + " end");
  }
  // The guard is already written, yet its text is returned as well because this break ends the
  // loop body.
  if (in.isWhileLatchEnd && isBreak && onlyNoOps(s.fn, s.next, in.end))
    return std::optional<BranchOutcome>{outcome(BranchKind::trailing, s.next, g)};
  return std::optional<BranchOutcome>{outcome(BranchKind::next, s.next)};
}

// A test and two LOADBs that put the condition's value into one register.
ShapeResult booleanLoads(ShapeState& s, bool& handled) {
  const ShapeInput& in = s.in;
  const flow::Facts& fx = s.fn.flowFacts();
  handled = false;
  if (s.j >= in.end) return std::optional<BranchOutcome>{};
  const bytecode::Instruction* a = fx.instructions.get(s.next);
  const bytecode::Instruction* b = fx.instructions.get(s.j);
  // The first load must skip exactly the second, and both must write opposite values to one
  // register. With the loads at words 10 and 11, both paths meet at 12.
  if (a == nullptr || b == nullptr || !a->is(bytecode::op::LOADB) || a->c != 1 || a->nextPC != s.j || !b->is(bytecode::op::LOADB) ||
      b->c != 0 || b->a != a->a || a->b > 1 || b->b != 1 - a->b)
    return std::optional<BranchOutcome>{};
  if (!enteredOnlyFromTests(fx, in.tests, s.next) || !enteredOnlyFromTests(fx, in.tests, s.j))
    return std::optional<BranchOutcome>{};
  // The first load runs when the condition holds: loading 1 makes the value the condition itself,
  // loading 0 its negation.
  const expr::CondNode v = a->b == 1 ? in.cond : in.cond.negate();
  // An and/or chain can yield an operand that is no boolean, which could not equal what the loads
  // store.
  if (!expr::condBoolean(v)) return std::optional<BranchOutcome>{};
  handled = true;
  expr::Value value = expr::renderCondWithLines(v);
  for (int r = 0; r < 256; ++r)
    if (value.regs.has(r) && in.b.hasPending(r)) MORDWYN_TRY(in.b.flush(r));
  MORDWYN_TRY(in.b.define(a->a, std::move(value), s.j));
  return std::optional<BranchOutcome>{outcome(BranchKind::next, b->nextPC)};
}

// A then part that jumps to the join from inside a nested block: the else
// part two paths share, guarded by a flag local. When it does not work out
// either, the error of the first then walk stands.
ShapeResult sharedElsePart(ShapeState& s, int L, const Error& first) {
  const ShapeInput& in = s.in;
  expr::Attempt trial(s.fn);
  Result<RegionResult> elsePart = s.fn.walkBody(s.j, L, in.loop, -1, {});
  if (!elsePart.ok()) return first;
  const std::string flag = s.fn.prefix() + "_else" + std::to_string(s.last.pc);
  Result<RegionResult> thenPart = [&] {
    const StructureContext::SharedElseScope sharing(s.fn, SharedElse{L, s.j, flag});
    return s.fn.walkBody(s.next, s.j, in.loop, -1, {});
  }();
  if (!thenPart.ok()) return first;
  trial.commit();
  // The flag starts true, the if holds just the then part, and a second if on the flag holds the
  // else part. A last test at word 12 names the flag with the suffix _else12.
  text::Lines lines{"local " + flag + " = true"};
  for (std::string& l : ifLinesAt(s.fn, in.cond, nullptr, s.p, std::move(thenPart).value())) lines.push_back(std::move(l));
  lines.push_back("if " + flag + " then");
  for (std::string& l : text::indentLines(std::move(elsePart.value().lines))) lines.push_back(std::move(l));
  lines.emplace_back("end");
  in.b.emitLines(std::move(lines));
  return std::optional<BranchOutcome>{outcome(BranchKind::next, L)};
}

// Control leaves [from, to) only through exits and continue targets of the
// loop, or by returning: the stretch never reaches any join of its own.
bool leavesOnlyThroughLoop(const expr::FunctionContext& fn, int from, int to, const LoopInfo* loop) {
  if (loop == nullptr || from >= to) return false;
  const flow::Facts& fx = fn.flowFacts();
  const int length = static_cast<int>(fn.proto().code.size());
  std::vector<char> seen(static_cast<std::size_t>(to - from), 0);
  std::vector<int> stack{from};
  while (!stack.empty()) {
    const int pc = stack.back();
    stack.pop_back();
    if (seen[static_cast<std::size_t>(pc - from)] != 0) continue;
    seen[static_cast<std::size_t>(pc - from)] = 1;
    for (int succ : fx.successors.get(pc)) {
      if (succ >= from && succ < to) {
        // An edge to the code length is a return. An edge to the position `to` itself counts as
        // leaving too and fails unless the loop lists it.
        stack.push_back(succ);
      } else if (succ != length && !loop->isExit(succ) && !loop->isContinue(succ)) {
        return false;
      }
    }
  }
  return true;
}

bool breakOnly(const text::Lines& lines) {
  const text::SingleRealLine r = text::singleRealLine(lines);
  return r.ok && r.line == "break";
}

// The then part is [next, j) and the else part [j, L), with L the join. When L lies past in.end, M
// is set, the else part is cut at in.end and the outcome is stop.
ShapeResult generalIf(ShapeState& s) {
  const ShapeInput& in = s.in;
  StructureContext& fn = s.fn;
  const flow::Facts& fx = fn.flowFacts();
  const int* k = fx.joins.find(s.last.pc);
  if (k == nullptr) return Error::unstructured(format("Branch at word %d never reaches an exit", s.last.pc));
  // A then part that only leaves the loop (break, continue, return) has no
  // join of its own; the postdominator then lies inside it, and the
  // statement ends at the else start.
  const int K = *k < s.j && s.j <= in.end && leavesOnlyThroughLoop(fn, s.next, s.j, in.loop) ? s.j : *k;
  if (s.j > in.end && s.j != in.join) return std::optional<BranchOutcome>{};
  MORDWYN_TRY(in.b.flushAll());

  if (s.j > in.end) {
    MORDWYN_ASSIGN_OR_RETURN(RegionResult thenPart, fn.walkBody(s.next, in.end, in.loop, in.join, {}));
    in.b.emitLines(ifLinesAt(fn, in.cond, nullptr, s.p, std::move(thenPart)));
    return std::optional<BranchOutcome>{outcome(BranchKind::stop, in.end)};
  }
  if (K < s.j) return Error::unstructured(format("Branch join precedes its else block at word %d", s.last.pc));
  // With the then part at 10, the else at 20 and K at 40, then edges that agree on 30 make L 30
  // and the else part [20, 30).
  const int L = refineJoin(fn, s.next, s.j, K, in.end, in.loop).value_or(K);
  const bool M = L > in.end;
  // A then part that does not structure leaves nothing behind: the shared
  // else part may still read it another way.
  Result<RegionResult> walked = [&] {
    expr::Attempt trial(fn);
    Result<RegionResult> r = fn.walkBody(s.next, s.j, in.loop, M ? in.join : L, {});
    if (r.ok()) trial.commit();
    return r;
  }();
  if (!walked.ok()) {
    if (walked.error().isUnstructured() && !M && s.j < L && fn.sharedElseInProgress() == nullptr)
      return sharedElsePart(s, L, walked.error());
    return walked.error();
  }
  RegionResult thenPart = std::move(walked).value();
  const int stmtEnd = M ? in.end : L;

  // When the then part leaves, the code at j needs no else: it follows the if as plain statements
  // and the walk resumes at j.
  if (thenPart.terminated || s.j >= stmtEnd) {
    const text::SingleRealLine single = text::singleRealLine(thenPart.lines);
    bool written = false;
    // A lone break or continue gets three lines when the next statement is far enough down. Exact
    // mode just adds the tag for line t + 1 and lets ifLinesAt write; otherwise the lines are
    // written here and the written flag stops a second copy.
    if (fn.hasLineInfo() && single.ok && (single.line == "break" || single.line == "continue") &&
        (single.tag < 1 || single.tag == s.p || single.tag == s.t) && hasRoomForMultilineGuard(fn, s.t, s.j)) {
      if (fn.exactMode()) {
        thenPart.lines = {fn.exactLineTag(s.t + 1), single.line};
      } else {
        in.b.emitLines({"if " + render(in.cond) + " then", "    " + single.line, "end"});
        written = true;
      }
    }
    // Must be asked before thenPart is moved from.
    const bool latchBreak = in.isWhileLatchEnd && breakOnly(thenPart.lines);
    if (!written) in.b.emitLines(ifLinesAt(fn, in.cond, nullptr, s.p, std::move(thenPart)));
    if (latchBreak && (s.j >= in.end || onlyNoOps(fn, s.j, in.end)))
      return std::optional<BranchOutcome>{outcome(BranchKind::trailing, s.j, render(in.cond))};
    return std::optional<BranchOutcome>{outcome(BranchKind::next, s.j)};
  }

  MORDWYN_ASSIGN_OR_RETURN(RegionResult elsePart, fn.walkBody(s.j, stmtEnd, in.loop, M ? in.join : -1, {}));
  bool trailing = false;
  std::string trailingCond;
  // A terminating else part can go first under the negated condition, with the then lines
  // following unindented. A then part that declares a local stays nested, since hoisting it would
  // widen the local's scope.
  if (!thenPart.lines.empty() && (!elsePart.terminated || thenPart.declaresLocal)) {
    in.b.emitLines(ifLinesAt(fn, in.cond, &elsePart, s.p, std::move(thenPart)));
  } else {
    const expr::CondNode inverted = in.cond.negate();
    const bool latchBreak =
        in.isWhileLatchEnd && !M && thenPart.lines.empty() && elsePart.terminated && breakOnly(elsePart.lines);
    in.b.emitLines(ifLinesAt(fn, inverted, nullptr, s.p, std::move(elsePart)));
    in.b.emitLines(std::move(thenPart.lines));
    if (latchBreak && (L >= in.end || onlyNoOps(fn, L, in.end))) {
      trailing = true;
      trailingCond = render(inverted);
    }
  }
  if (M) return std::optional<BranchOutcome>{outcome(BranchKind::stop, in.end)};
  if (trailing) return std::optional<BranchOutcome>{outcome(BranchKind::trailing, L, std::move(trailingCond))};
  return std::optional<BranchOutcome>{outcome(BranchKind::next, L)};
}

}  // namespace

ShapeResult shape(StructureContext& fn, const ShapeInput& in) {
  if (in.tests.empty()) return std::optional<BranchOutcome>{};
  const bytecode::Instruction& last = *in.tests.back();
  const bytecode::Instruction& first = *in.tests.front();
  ShapeState s{fn, in, last};
  s.j = fn.target(last);
  s.next = last.nextPC;
  const bool lines = fn.hasLineInfo();
  s.p = lines && fn.exactMode() ? std::max(fn.lineAt(first.pc), 0) : 0;
  s.t = lines ? std::max(fn.lineAt(last.pc), 0) : 0;

  // A j past the region that equals in.join is no loop exit; generalIf reads it as an if without
  // else.
  if (s.j < s.next || (s.j > in.end && s.j != in.join)) return loopExit(s);
  bool handled = false;
  // Tried before generalIf, since the two loads also have the form of a then part and an else
  // part.
  MORDWYN_ASSIGN_OR_RETURN(std::optional<BranchOutcome> loads, booleanLoads(s, handled));
  if (handled) return loads;
  return generalIf(s);
}

// Looks at edges that leave [start, j) at or beyond j. One common target before k and not past end
// is returned; no such edge, two different targets or a target at k or later give none, and
// generalIf then keeps K.
std::optional<int> refineJoin(const expr::FunctionContext& fn, int start, int j, int k, int end, const LoopInfo* loop) {
  const flow::Facts& fx = fn.flowFacts();
  const int length = static_cast<int>(fn.proto().code.size());
  // The walk never leaves [start, j): a bit per position of that range.
  flow::PcSet seen(static_cast<std::size_t>(std::max(length, 0)) + 1, start, j);
  std::vector<int> stack{start};
  std::optional<int> r;
  while (!stack.empty()) {
    const int pc = stack.back();
    stack.pop_back();
    if (pc < start || pc >= j || !seen.insert(pc)) continue;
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

bool hasRoomForMultilineGuard(const expr::FunctionContext& fn, int g, int from) {
  if (!fn.hasLineInfo() || g <= 0) return false;
  const flow::Facts& fx = fn.flowFacts();
  const long long defined = fn.proto().lineDefined;
  int skipped = 0;
  const std::vector<int>& order = fx.pcOrder;
  for (auto it = std::lower_bound(order.begin(), order.end(), from); it != order.end(); ++it) {
    const bytecode::Instruction* ins = fx.instructions.get(*it);
    if (ins == nullptr) continue;
    if (ins->is(bytecode::op::FORGLOOP) || ins->is(bytecode::op::FORNLOOP) || ins->is(bytecode::op::JUMPBACK)) {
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

}  // namespace mordwyn::decompiler::structure

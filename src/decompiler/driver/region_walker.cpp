/*
 * Walks bytecode positions in order and collects statement lines in an expression block, handing
 * do blocks, loops and branches to helpers that walk their inner ranges in turn. At each position
 * the larger constructs are tried before the smaller ones, and a plain instruction is translated
 * when none matches. Each case moves pc past what it consumed or stops the walk. A stopped walk
 * must show that the rest of its range is dead, and one that runs to the end must end at its join,
 * so reachable code is not silently dropped.
 */
#include "decompiler/driver/region_walker.h"

#include <algorithm>
#include <utility>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/driver/do_blocks.h"
#include "decompiler/driver/emission_driver.h"
#include "decompiler/driver/function_finish.h"
#include "decompiler/driver/scoped_bodies.h"
#include "decompiler/expr/block.h"
#include "decompiler/expr/recursion_guard.h"
#include "decompiler/structure/condition_chain.h"
#include "decompiler/structure/condition_leaf.h"
#include "decompiler/structure/for_loops.h"
#include "decompiler/structure/loop_discovery.h"
#include "decompiler/structure/value_region.h"
#include "decompiler/structure/while_repeat.h"
#include "decompiler/translate/translate.h"

namespace mordwyn::decompiler::driver {

Result<const bytecode::Instruction*> instructionAt(const function::Function& fn, int pc, int end) {
  const bytecode::Instruction* ins = fn.flowFacts().instructions.get(pc);
  if (ins == nullptr || ins->nextPC > end) return Error::decompile(format("Branch splits an instruction at word %d", pc));
  return ins;
}

bool dead(const function::Function& fn, int from, int to) {
  if (from >= to) return true;
  const std::vector<int>& order = fn.flowFacts().pcOrder;
  // The search relies on pcOrder being ascending. Predecessors inside the range are ignored, so a
  // loop that nothing enters counts as dead: for [10, 14) an edge from 12 to 10 is fine, but one
  // from 4 to 12 makes the range live.
  for (auto it = std::lower_bound(order.begin(), order.end(), from); it != order.end() && *it < to; ++it)
    for (int p : fn.flowFacts().preds.get(*it))
      if (p < from || p >= to) return false;
  return true;
}

namespace {

void appendWrapped(expr::Block& b, text::Lines inner) {
  text::Lines wrapped;
  wrapped.reserve(inner.size() + 2);
  wrapped.emplace_back("do");
  for (std::string& line : text::indentLines(std::move(inner))) wrapped.push_back(std::move(line));
  wrapped.emplace_back("end");
  b.emitLines(std::move(wrapped));
}

// break or continue for a jump to t out of the loop; false when t is neither.
Result<bool> breakOrContinue(function::Function& fn, expr::Block& b, structure::LoopInfo& loop, const bytecode::Instruction& ins, int t) {
  // A target that is both exit and continue point is treated as an exit. Pending values are
  // flushed before the jump statement, since nothing after it in the block would run.
  const bool exit = loop.isExit(t);
  const bool cont = !exit && loop.isContinue(t);
  if (!exit && !cont) return false;
  MORDWYN_TRY(b.flushAll());
  // The flag records that the loop was left through its alternative exit, so it must be set before
  // the break.
  if (exit && loop.altExit > 0 && t == loop.altExit && !loop.altFlag.empty()) b.emit(loop.altFlag + " = true");
  if (cont) loop.hasContinue = true;
  if (std::string tag = fn.exactLineTagAt(ins.pc); !tag.empty()) b.emitRaw(std::move(tag));
  b.emit(exit ? "break" : "continue");
  return true;
}

}  // namespace

Result<structure::RegionResult> region(function::Function& fn, int start, int end, structure::LoopInfo* loop, bool allowLoops, int join,
                            const bytecode::Instruction* untilTest) {
  const expr::RecursionGuard nesting = fn.nestRegion();
  if (nesting.tooDeep()) return Error::unstructured("Control flow is too deeply nested");
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  // Where control must go on after the range. For a branch arm [10, 20) with join 30, a jump to 30
  // ends the arm normally, while running off its end at 20 is an error because the code from 20 to
  // 30 would follow.
  const int walkJoin = join >= 0 ? join : end;

  expr::Block b = expr::newBlock(fn, start, end);
  structure::RegionResult out;
  bool stopped = false;
  int rest = end;
  int pc = start;
  while (pc < end) {
    MORDWYN_TRY(fn.emitter().spendWork());
    MORDWYN_ASSIGN_OR_RETURN(const bytecode::Instruction* insp, instructionAt(fn, pc, end));
    const bytecode::Instruction& ins = *insp;

    if (std::optional<int> e = findDoBlock(fn, pc, start, end, loop)) {
      MORDWYN_TRY(b.flushAll());
      MORDWYN_ASSIGN_OR_RETURN(structure::RegionResult inner, body(fn, pc, *e, loop, -1, {}));
      appendWrapped(b, std::move(inner.lines));
      pc = *e;
      continue;
    }
    if (allowLoops && fn.flowFacts().backedges.contains(pc)) {
      if (std::optional<structure::LoopInfo> found = structure::findLoop(fn, pc, end, loop)) {
        MORDWYN_TRY(b.flushAll());
        MORDWYN_ASSIGN_OR_RETURN(text::Lines lines, structure::emitLoop(fn, *found));
        b.emitLines(std::move(lines));
        pc = found->exit;
        continue;
      }
    }
    if (t.forPrepOps.contains(ins)) {
      MORDWYN_ASSIGN_OR_RETURN(pc, structure::forLoop(fn, b, end, loop, ins));
      continue;
    }
    if (t.testOps.contains(ins)) {
      // Tried before branching, because a test that merely selects a value belongs in an
      // expression and not in an if statement.
      MORDWYN_ASSIGN_OR_RETURN(std::optional<int> valueJoin, structure::valueRegion(fn, b, end, ins));
      if (valueJoin) {
        pc = *valueJoin;
        continue;
      }
      // The loop condition can come from a test in a walk that begins at the while head; once a
      // leading condition is set, later tests are ordinary branches.
      const bool isWhileHead =
          loop != nullptr && loop->kind == structure::LoopKind::whileLoop && start == loop->head && !out.leadingCond;
      const bool isWhileLatchEnd = isWhileHead && end == loop->latch;
      MORDWYN_ASSIGN_OR_RETURN(structure::BranchOutcome br,
                               structure::branch(fn, b, end, walkJoin, loop, isWhileHead, isWhileLatchEnd, ins));
      if (br.kind == structure::BranchKind::stop) {
        stopped = true;
        rest = br.stop;
        out.terminated = br.terminated;
        break;
      }
      if (br.kind == structure::BranchKind::leading) out.leadingCond = std::move(br.cond);
      if (br.kind == structure::BranchKind::trailing) {
        out.trailingCond = std::move(br.cond);
        out.trailingPC = ins.pc;
      }
      pc = br.next;
      continue;
    }
    // A LOADB with a nonzero C both stores a boolean and jumps over C words: with nextPC 7 and C
    // 1, control goes on at 8.
    const bool skipLoad = ins.is(bytecode::op::LOADB) && ins.c != 0;
    if (t.jumpOps.contains(ins) || skipLoad) {
      int target = 0;
      if (skipLoad) {
        MORDWYN_ASSIGN_OR_RETURN(expr::Value v, translate::load(fn, ins));
        MORDWYN_TRY(b.define(ins.a, std::move(v), ins.pc));
        target = ins.nextPC + ins.c;
      } else {
        target = fn.target(ins);
      }
      const structure::SharedElse* shared = fn.sharedElseInProgress();
      // Checked before break and continue, so a shared join that is also a loop exit still clears
      // the flag.
      if (shared != nullptr && target == shared->join && end == shared->end && shared->end == walkJoin &&
          dead(fn, ins.nextPC, end)) {
        MORDWYN_TRY(b.flushAll());
        b.emit(shared->flag + " = false");
        stopped = true;
        rest = ins.nextPC;
        break;
      }
      // A range that opens with a jump out of the loop must yield break or continue even when the
      // target is also its join; the join test below would end it with no statement at all.
      const bool atLoopStart = !skipLoad && pc == start && b.empty() && loop != nullptr &&
                               (loop->isExit(target) || loop->isContinue(target));
      if (!atLoopStart && target == walkJoin && target >= end) {
        MORDWYN_TRY(b.flushAll());
        stopped = true;
        rest = ins.nextPC;
        break;
      }
      if (loop != nullptr) {
        MORDWYN_ASSIGN_OR_RETURN(bool done, breakOrContinue(fn, b, *loop, ins, target));
        if (done) {
          stopped = true;
          out.terminated = true;
          rest = ins.nextPC;
          break;
        }
      }
      // A forward jump over dead words needs no statement. The walk resumes at the target, and a
      // target equal to end still has to pass the join check after the loop.
      if (pc < target && target <= end && dead(fn, ins.nextPC, target)) {
        pc = target;
        continue;
      }
      return Error::unstructured(format("Unstructured jump at word %d", pc));
    }
    if (ins.is(bytecode::op::RETURN)) {
      MORDWYN_TRY(translate::returnValues(fn, b, ins));
      stopped = true;
      out.terminated = true;
      rest = ins.nextPC;
      break;
    }
    // May consume more than one instruction, such as a closure with its captures, so the new
    // position is checked against the range end.
    MORDWYN_ASSIGN_OR_RETURN(const int next, translate::translate(fn, b, ins));
    if (next > end) return Error::decompile(format("Closure captures cross a branch at word %d", ins.pc));
    pc = next;
  }

  if (stopped) {
    if (!dead(fn, rest, end)) return Error::unstructured(format("Code after word %d is reachable", rest));
  } else if (end != walkJoin) {
    return Error::unstructured(format("Branch falls through past its join at word %d", end));
  }

  if (untilTest != nullptr && !out.terminated) {
    // The jump goes back when its condition holds, so until needs the negation. The leaf is read
    // before the final flush, while its operands may still be pending in the block.
    MORDWYN_ASSIGN_OR_RETURN(expr::CondLeaf until, structure::leaf(fn, b, *untilTest));
    out.trailingCond = expr::renderCondWithLines(expr::CondNode(std::move(until)).negate()).text.str();
  }
  if (out.terminated) out.trailingCond.reset();
  MORDWYN_TRY(b.flushAll());
  out.lines = b.takeLines();
  return out;
}

Result<text::Lines> emitWhole(function::Function& fn) {
  const int length = static_cast<int>(fn.proto().code.size());
  MORDWYN_ASSIGN_OR_RETURN(structure::RegionResult r, region(fn, 0, length, nullptr, true, -1, nullptr));
  return finishFunction(fn, closedUnits(fn.emitter()), std::move(r.lines), {});
}

}  // namespace mordwyn::decompiler::driver

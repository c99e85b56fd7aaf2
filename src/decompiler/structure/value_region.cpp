#include "decompiler/structure/value_region.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/attempt.h"
#include "decompiler/flow/facts.h"
#include "decompiler/structure/condition_leaf.h"
#include "decompiler/structure/value_combine.h"
#include "decompiler/structure/value_shape.h"

namespace mordwyn::decompiler::structure {
namespace {

// What a test hands on to the two paths it opens.
struct PathState {
  std::optional<expr::Value> seed;  // the "true"/"false" the target held before
  // When the test is a truth test of the target: the target's value that
  // the test leaves on both paths, and the test's position.
  struct SameTarget {
    expr::Value value;
    int test = 0;
  };
  std::optional<SameTarget> same;
  bool readsOwn = false;  // reading the target means its value before the region
};

// What the attempt opened by a walker's test shares with every attempt
// nested in its paths: one walk budget, so that nesting cannot multiply the
// work, and the nested candidates already refused, which are not tried again.
struct AttemptShared {
  int budget = kValueWalkBudget;
  std::set<std::pair<int, int>> refused;  // (test, end)
};

Result<expr::Value> loadBool(const bytecode::Instruction& ins) {
  if (ins.b > 1) return Error::decompile(format("Invalid LOADB at word %d", ins.pc));
  return expr::newValue(ins.b == 1 ? "true" : "false", expr::kPrecAtom);
}

bool sameSeed(const expr::Value& v, const expr::Value& seed) {
  return v.text.view() == seed.text.view() && v.origin == seed.origin && v.lastPC == seed.lastPC &&
         v.effects == seed.effects;
}

Result<std::optional<int>> tryRegion(StructureContext& fn, expr::Block& b, int end, const bytecode::Instruction& test,
                                   AttemptShared& shared);

// The paths of one candidate, walked from its test to its join.
class RegionPaths {
 public:
  RegionPaths(StructureContext& fn, const ValueCandidate& region, AttemptShared& shared)
      : fn_(fn), region_(region), shared_(shared), fx_(fn.flowFacts()) {}

  Result<Pick> entry(expr::Block& b, const bytecode::Instruction& test) {
    const int target = region_.target;
    flow::RegMask regionUses;
    for (int n : region_.nodes)
      if (n != region_.first) regionUses |= fx_.uses.get(n);
    std::vector<std::pair<int, int>> order;  // (origin, register)
    for (int reg : b.pendingRegisters())
      if (reg != target) order.emplace_back(b.pendingAt(reg)->origin, reg);
    std::sort(order.begin(), order.end());
    const flow::RegMask& testUses = fx_.uses.get(region_.first);
    for (const auto& [origin, e] : order) {
      const expr::Value* v = b.pendingAt(e);
      if (v == nullptr) continue;
      if (testUses.has(e) && !fx_.liveOut.get(region_.first).has(e)) continue;
      // A value of several registers (a call's results) counts as used when
      // any of them is.
      const flow::RegMask span = flow::maskSpan(e, std::max(v->width, 1));
      if (!(regionUses & span).isZero() || !(v->regs & region_.written).isZero()) MORDWYN_TRY(b.flush(e));
    }

    PathState s;
    if (const expr::Value* seed = b.pendingAt(target); seed != nullptr && !testUses.has(target)) {
      if (!isSeedLiteral(seed)) return valueRefused();
      s.seed = b.takePending(target);
    }
    const bool onTarget = isTruthTestOf(test, target);
    MORDWYN_ASSIGN_OR_RETURN(expr::CondLeaf l, leaf(fn_, b, test, onTarget ? flow::maskBit(target) : flow::RegMask{}));
    if (onTarget) {
      s.same = PathState::SameTarget{test.is(bytecode::op::JUMPIF) ? l.pos : l.neg, test.pc};
      MORDWYN_ASSIGN_OR_RETURN(s.readsOwn, rawRead(fn_, s.same->value, target));
      s.seed.reset();
    } else {
      s.readsOwn = !s.seed && !b.hasPending(target);
    }
    return paths(l, s, test);
  }

 private:
  Result<Pick> paths(const expr::CondLeaf& l, const PathState& s, const bytecode::Instruction& test) {
    MORDWYN_ASSIGN_OR_RETURN(Pick J, path(fn_.target(test), s));
    MORDWYN_ASSIGN_OR_RETURN(Pick F, path(test.nextPC, s));
    return valueCombine(fn_, region_, l, J, test, F);
  }

  Result<Pick> atJoin(const expr::Block& scratch, const PathState& s, const flow::RegMask& overwritten) {
    const int target = region_.target;
    if (!valueClean(scratch, target)) return valueRefused();
    const expr::Value* found = scratch.pendingAt(target);
    if (found == nullptr) {
      if (!s.same) return valueRefused();
      Pick p = plainPick(s.same->value);
      p.kind = PickKind::same;
      p.test = s.same->test;
      return p;
    }
    const expr::Value& v = *found;
    if (s.seed && sameSeed(v, *s.seed)) {
      Pick p = plainPick(v);
      p.kind = PickKind::seed;
      return p;
    }
    if (v.multi || v.width != 1 || !v.canInline) return valueRefused();
    const bool truthy = truthyValue(v);
    expr::Value finished = v.finish();
    if (!(finished.regs & overwritten).isZero()) return valueRefused();
    return plainPick(std::move(finished), truthy);
  }

  Result<Pick> atTest(expr::Block& scratch, const PathState& s, const flow::RegMask& overwritten, const bytecode::Instruction& test) {
    const int target = region_.target;
    const bool hadTarget = scratch.hasPending(target);
    const bool onTarget = isTruthTestOf(test, target);
    MORDWYN_ASSIGN_OR_RETURN(expr::CondLeaf l, leaf(fn_, scratch, test, onTarget ? flow::maskBit(target) : flow::RegMask{}));
    if (!valueClean(scratch, target) || !(l.pos.regs & overwritten).isZero()) return valueRefused();
    std::optional<expr::Value> tv = scratch.takePending(target);
    PathState next = s;
    if (onTarget) {
      next = PathState{};
      next.same = PathState::SameTarget{test.is(bytecode::op::JUMPIF) ? l.pos : l.neg, test.pc};
      MORDWYN_ASSIGN_OR_RETURN(next.readsOwn, rawRead(fn_, next.same->value, target));
    } else if (tv) {
      if (!isSeedLiteral(&*tv)) return valueRefused();
      next = PathState{};
      next.seed = std::move(tv);
    } else if (hadTarget) {
      next = PathState{};
    }
    return paths(l, next, test);
  }

  Result<Pick> path(int start, const PathState& s) {
    if (--shared_.budget < 0) return valueRefused();
    const bytecode::OpcodeTables& t = bytecode::opcodeTables();
    const int target = region_.target;
    flow::RegMask overwritten = region_.written;
    if (s.readsOwn) overwritten.remove(target);
    expr::Block scratch = expr::newScratchBlock(fn_);
    if (s.seed) scratch.keepPending(target, *s.seed);
    int p = start;
    for (;;) {
      if (p == region_.join) return atJoin(scratch, s, overwritten);
      if (!region_.hasNode(p)) return valueRefused();
      const bytecode::Instruction* ins = fx_.instructions.get(p);
      if (ins == nullptr) return valueRefused();
      if (t.testOps.contains(*ins)) {
        MORDWYN_ASSIGN_OR_RETURN(std::optional<int> nested, tryRegion(fn_, scratch, region_.join, *ins, shared_));
        if (nested) {
          p = *nested;
          continue;
        }
        return atTest(scratch, s, overwritten, *ins);
      }
      if (t.jumpOps.contains(*ins)) {
        p = fn_.target(*ins);
      } else if (ins->is(bytecode::op::LOADB) && ins->c != 0) {
        MORDWYN_ASSIGN_OR_RETURN(expr::Value v, loadBool(*ins));
        MORDWYN_TRY(scratch.define(ins->a, std::move(v), p));
        p = ins->nextPC + ins->c;
      } else {
        MORDWYN_ASSIGN_OR_RETURN(p, fn_.translate(scratch, *ins));
      }
    }
  }

  StructureContext& fn_;
  const ValueCandidate& region_;
  AttemptShared& shared_;
  const flow::Facts& fx_;
};

Result<std::optional<int>> tryRegion(StructureContext& fn, expr::Block& b, int end, const bytecode::Instruction& test,
                                   AttemptShared& shared) {
  const std::optional<int> none;
  if (shared.refused.contains({test.pc, end})) return none;
  std::optional<ValueCandidate> region = valueShape(fn, b, end, test);
  if (!region) {
    shared.refused.insert({test.pc, end});
    return none;
  }

  expr::Attempt trial(fn, &b);
  RegionPaths paths(fn, *region, shared);
  Result<Pick> p = paths.entry(b, test);
  if (!p.ok() || p->kind != PickKind::value) {
    if (!p.ok() && !p.error().isDecompile()) return p.takeError();
    shared.refused.insert({test.pc, end});
    return none;
  }
  trial.commit();
  const auto& preds = fn.flowFacts().preds.get(region->join);
  const int pc = preds.empty() ? test.pc : *std::max_element(preds.begin(), preds.end());
  MORDWYN_TRY(b.define(region->target, std::move(p->value), pc));
  return std::optional<int>(region->join);
}

}  // namespace

Result<bool> rawRead(const expr::FunctionContext& fn, const expr::Value& v, int r) {
  if (v.regs != flow::maskBit(r)) return false;
  MORDWYN_ASSIGN_OR_RETURN(std::string text, fn.readText(r));
  return v.text.view() == text;
}

bool valueClean(const expr::Block& b, int target) {
  if (!b.lines().empty() || b.hasOpenList()) return false;
  for (int reg : b.pendingRegisters())
    if (reg != target) return false;
  return true;
}

Result<std::optional<int>> valueRegion(StructureContext& fn, expr::Block& b, int end, const bytecode::Instruction& test) {
  AttemptShared shared;
  return tryRegion(fn, b, end, test, shared);
}

}  // namespace mordwyn::decompiler::structure

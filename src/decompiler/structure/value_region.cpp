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

namespace mordwyn::decompiler {
namespace {

// What a test hands on to the two paths it opens.
struct pathState {
  std::optional<Value> seed;  // the "true"/"false" the target held before
  // When the test is a truth test of the target: the target's value that
  // the test leaves on both paths, and the test's position.
  struct sameTarget {
    Value value;
    int test = 0;
  };
  std::optional<sameTarget> same;
  bool readsOwn = false;  // reading the target means its value before the region
};

// What the attempt opened by a walker's test shares with every attempt
// nested in its paths: one walk budget, so that nesting cannot multiply the
// work, and the nested candidates already refused, which are not tried again.
struct attemptShared {
  int budget = kValueWalkBudget;
  std::set<std::pair<int, int>> refused;  // (test, end)
};

Result<Value> loadBool(const Instruction& ins) {
  if (ins.B > 1) return Error::decompile(format("Invalid LOADB at word %d", ins.PC));
  return newValue(ins.B == 1 ? "true" : "false", kPrecAtom);
}

bool sameSeed(const Value& v, const Value& seed) {
  return v.Text.view() == seed.Text.view() && v.Origin == seed.Origin && v.LastPC == seed.LastPC &&
         v.Effects == seed.Effects;
}

Result<std::optional<int>> tryRegion(structureContext& fn, block& b, int end, const Instruction& test,
                                   attemptShared& shared);

// The paths of one candidate, walked from its test to its join.
class regionPaths {
 public:
  regionPaths(structureContext& fn, const valueCandidate& region, attemptShared& shared)
      : fn_(fn), region_(region), shared_(shared), fx_(fn.flowFacts()) {}

  Result<pick> entry(block& b, const Instruction& test) {
    const int target = region_.target;
    regMask regionUses;
    for (int n : region_.nodes)
      if (n != region_.first) regionUses |= fx_.uses.get(n);
    std::vector<std::pair<int, int>> order;  // (origin, register)
    for (int reg : b.pendingRegisters())
      if (reg != target) order.emplace_back(b.pendingAt(reg)->Origin, reg);
    std::sort(order.begin(), order.end());
    const regMask& testUses = fx_.uses.get(region_.first);
    for (const auto& [origin, e] : order) {
      const Value* v = b.pendingAt(e);
      if (v == nullptr) continue;
      if (testUses.has(e) && !fx_.liveOut.get(region_.first).has(e)) continue;
      // A value of several registers (a call's results) counts as used when
      // any of them is.
      const regMask span = maskSpan(e, std::max(v->Width, 1));
      if (!(regionUses & span).isZero() || !(v->Regs & region_.written).isZero()) MORDWYN_TRY(b.flush(e));
    }

    pathState s;
    if (const Value* seed = b.pendingAt(target); seed != nullptr && !testUses.has(target)) {
      if (!isSeedLiteral(seed)) return valueRefused();
      s.seed = b.takePending(target);
    }
    const bool onTarget = isTruthTestOf(test, target);
    MORDWYN_ASSIGN_OR_RETURN(condLeaf l, leaf(fn_, b, test, onTarget ? maskBit(target) : regMask{}));
    if (onTarget) {
      s.same = pathState::sameTarget{test.is(op::JUMPIF) ? l.pos : l.neg, test.PC};
      MORDWYN_ASSIGN_OR_RETURN(s.readsOwn, rawRead(fn_, s.same->value, target));
      s.seed.reset();
    } else {
      s.readsOwn = !s.seed && !b.hasPending(target);
    }
    return paths(l, s, test);
  }

 private:
  Result<pick> paths(const condLeaf& l, const pathState& s, const Instruction& test) {
    MORDWYN_ASSIGN_OR_RETURN(pick J, path(fn_.target(test), s));
    MORDWYN_ASSIGN_OR_RETURN(pick F, path(test.NextPC, s));
    return valueCombine(fn_, region_, l, J, test, F);
  }

  Result<pick> atJoin(const block& scratch, const pathState& s, const regMask& overwritten) {
    const int target = region_.target;
    if (!valueClean(scratch, target)) return valueRefused();
    const Value* found = scratch.pendingAt(target);
    if (found == nullptr) {
      if (!s.same) return valueRefused();
      pick p = plainPick(s.same->value);
      p.kind = pickKind::same;
      p.test = s.same->test;
      return p;
    }
    const Value& v = *found;
    if (s.seed && sameSeed(v, *s.seed)) {
      pick p = plainPick(v);
      p.kind = pickKind::seed;
      return p;
    }
    if (v.Multi || v.Width != 1 || !v.Inline) return valueRefused();
    const bool truthy = truthyValue(v);
    Value finished = v.finish();
    if (!(finished.Regs & overwritten).isZero()) return valueRefused();
    return plainPick(std::move(finished), truthy);
  }

  Result<pick> atTest(block& scratch, const pathState& s, const regMask& overwritten, const Instruction& test) {
    const int target = region_.target;
    const bool hadTarget = scratch.hasPending(target);
    const bool onTarget = isTruthTestOf(test, target);
    MORDWYN_ASSIGN_OR_RETURN(condLeaf l, leaf(fn_, scratch, test, onTarget ? maskBit(target) : regMask{}));
    if (!valueClean(scratch, target) || !(l.pos.Regs & overwritten).isZero()) return valueRefused();
    std::optional<Value> tv = scratch.takePending(target);
    pathState next = s;
    if (onTarget) {
      next = pathState{};
      next.same = pathState::sameTarget{test.is(op::JUMPIF) ? l.pos : l.neg, test.PC};
      MORDWYN_ASSIGN_OR_RETURN(next.readsOwn, rawRead(fn_, next.same->value, target));
    } else if (tv) {
      if (!isSeedLiteral(&*tv)) return valueRefused();
      next = pathState{};
      next.seed = std::move(tv);
    } else if (hadTarget) {
      next = pathState{};
    }
    return paths(l, next, test);
  }

  Result<pick> path(int start, const pathState& s) {
    if (--shared_.budget < 0) return valueRefused();
    const OpcodeTables& t = opcodeTables();
    const int target = region_.target;
    regMask overwritten = region_.written;
    if (s.readsOwn) overwritten.remove(target);
    block scratch = newScratchBlock(fn_);
    if (s.seed) scratch.keepPending(target, *s.seed);
    int p = start;
    for (;;) {
      if (p == region_.join) return atJoin(scratch, s, overwritten);
      if (!region_.hasNode(p)) return valueRefused();
      const Instruction* ins = fx_.instructions.get(p);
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
      } else if (ins->is(op::LOADB) && ins->C != 0) {
        MORDWYN_ASSIGN_OR_RETURN(Value v, loadBool(*ins));
        MORDWYN_TRY(scratch.define(ins->A, v, p));
        p = ins->NextPC + ins->C;
      } else {
        MORDWYN_ASSIGN_OR_RETURN(p, fn_.translate(scratch, *ins));
      }
    }
  }

  structureContext& fn_;
  const valueCandidate& region_;
  attemptShared& shared_;
  const facts& fx_;
};

Result<std::optional<int>> tryRegion(structureContext& fn, block& b, int end, const Instruction& test,
                                   attemptShared& shared) {
  const std::optional<int> none;
  if (shared.refused.contains({test.PC, end})) return none;
  std::optional<valueCandidate> region = valueShape(fn, b, end, test);
  if (!region) {
    shared.refused.insert({test.PC, end});
    return none;
  }

  attempt trial(fn, &b);
  regionPaths paths(fn, *region, shared);
  Result<pick> p = paths.entry(b, test);
  if (!p.ok() || p->kind != pickKind::value) {
    if (!p.ok() && !p.error().isDecompile()) return p.takeError();
    shared.refused.insert({test.PC, end});
    return none;
  }
  trial.commit();
  const std::vector<int>& preds = fn.flowFacts().preds.get(region->join);
  const int pc = preds.empty() ? test.PC : *std::max_element(preds.begin(), preds.end());
  MORDWYN_TRY(b.define(region->target, p->value, pc));
  return std::optional<int>(region->join);
}

}  // namespace

Result<bool> rawRead(const FunctionContext& fn, const Value& v, int r) {
  if (v.Regs != maskBit(r)) return false;
  MORDWYN_ASSIGN_OR_RETURN(std::string text, fn.readText(r));
  return v.Text.view() == text;
}

bool valueClean(const block& b, int target) {
  if (!b.lines().empty() || b.hasOpenList()) return false;
  for (int reg : b.pendingRegisters())
    if (reg != target) return false;
  return true;
}

Result<std::optional<int>> valueRegion(structureContext& fn, block& b, int end, const Instruction& test) {
  attemptShared shared;
  return tryRegion(fn, b, end, test, shared);
}

}  // namespace mordwyn::decompiler

// The forms the compiler leaves when it inlines a call with a constant
// argument: tests of the parameter folded away (with the code they skip),
// template tables that already hold the value, and the constant loaded
// straight into the instruction that reads the parameter.
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "decompiler/deinline/inlined_call_matcher.h"
#include "decompiler/deinline/instruction_match.h"
#include "decompiler/types/inferred_type.h"

namespace mordwyn::decompiler {

using namespace op;

namespace {

bool isTruthy(const Constant& k) {
  if (std::holds_alternative<NilConstant>(k)) return false;
  if (const auto* b = std::get_if<BoolConstant>(&k)) return b->Value;
  return true;
}

std::optional<Constant> loadedConstant(const Instruction& ins, const Proto& proto) {
  auto fromTable = [&](std::int64_t index) -> std::optional<Constant> {
    if (index < 0 || static_cast<std::size_t>(index) >= proto.Constants.size()) return std::nullopt;
    const Constant& k = proto.Constants[static_cast<std::size_t>(index)];
    if (isPlainValueConstant(k)) return k;
    return std::nullopt;
  };
  switch (ins.Op) {
    case LOADNIL: return Constant{NilConstant{}};
    case LOADB:
      if (ins.C != 0) return std::nullopt;
      return Constant{BoolConstant{ins.B != 0}};
    case LOADN: return Constant{NumberConstant{static_cast<double>(ins.D)}};
    case LOADK: return fromTable(ins.D);
    case LOADKX: return fromTable(ins.Aux);
    default: return std::nullopt;
  }
}

}  // namespace

void inlinedCallMatcher::recomputeDead() {
  std::vector<char> seen(fp_.Code.size() + 1, 0);
  std::vector<int> stack;
  if (!forder_.empty()) stack.push_back(forder_.front());
  while (!stack.empty()) {
    const int p = stack.back();
    stack.pop_back();
    if (p < 0 || static_cast<std::size_t>(p) >= seen.size() || seen[static_cast<std::size_t>(p)]) continue;
    seen[static_cast<std::size_t>(p)] = 1;
    const Instruction* ins = fi_.insts->get(p);
    if (ins == nullptr || ins->Op == RETURN) continue;
    const auto target = encodedJumpTarget(fp_, *ins);
    if (ins->Op == JUMPIFNOT && ins->D > 0 && isParam(ins->A) && bound_[static_cast<std::size_t>(ins->A)] &&
        params_[static_cast<std::size_t>(ins->A)].isConst) {
      stack.push_back(isTruthy(params_[static_cast<std::size_t>(ins->A)].constVal) ? ins->NextPC : target.value_or(-1));
      continue;
    }
    switch (ins->Op) {
      case JUMP: case JUMPBACK: case JUMPX: case FORGPREP: case FORGPREP_NEXT: case FORGPREP_INEXT:
        if (target) stack.push_back(*target);
        continue;
      case FORNPREP: case FORNLOOP: case FORGLOOP:
        stack.push_back(ins->NextPC);
        if (target) stack.push_back(*target);
        continue;
      case LOADB:
        stack.push_back(ins->NextPC + ins->C);
        continue;
      default:
        stack.push_back(ins->NextPC);
        if (isTestOp(*ins) && target) stack.push_back(*target);
        continue;
    }
  }
  anyDead_ = false;
  for (const int p : forder_) {
    dead_[static_cast<std::size_t>(p)] = seen[static_cast<std::size_t>(p)] ? 0 : 1;
    anyDead_ = anyDead_ || dead_[static_cast<std::size_t>(p)];
  }
}

// A DUPTABLE of the copy: the caller's template must list the same keys;
// a value the callee's template leaves to a SETTABLEKS of a parameter may
// have been folded into the caller's template, and is then left for that
// store to bind (tryTemplateStore).
bool inlinedCallMatcher::tableTemplate(const Instruction& f, const Instruction& x) {
  if (isParam(f.A) || f.D < 0 || x.D < 0 || static_cast<std::size_t>(f.D) >= fp_.Constants.size() ||
      static_cast<std::size_t>(x.D) >= cp_.Constants.size())
    return false;
  const auto* ft = std::get_if<TableConstant>(&fp_.Constants[static_cast<std::size_t>(f.D)]);
  const auto* ct = std::get_if<TableConstant>(&cp_.Constants[static_cast<std::size_t>(x.D)]);
  if (ft == nullptr || ct == nullptr || ft->Entries.size() != ct->Entries.size()) return false;
  std::map<std::string_view, Constant> remaining;
  int equal = 0;
  for (std::size_t e = 0; e < ft->Entries.size(); ++e) {
    const auto& fe = ft->Entries[e];
    const auto& ce = ct->Entries[e];
    if (!constantsEqual(fe.Key, ce.Key, fp_, cp_)) return false;
    if (fe.Value >= 0) {
      if (ce.Value < 0 || !constantsEqual(fe.Value, ce.Value, fp_, cp_)) return false;
      ++equal;
    } else if (ce.Value >= 0) {
      if (static_cast<std::size_t>(ce.Value) >= cp_.Constants.size() || fe.Key < 0 ||
          static_cast<std::size_t>(fe.Key) >= fp_.Constants.size())
        return false;
      const Constant& v = cp_.Constants[static_cast<std::size_t>(ce.Value)];
      const auto* key = std::get_if<StringConstant>(&fp_.Constants[static_cast<std::size_t>(fe.Key)]);
      if (!isPlainValueConstant(v) || key == nullptr) return false;
      remaining[key->Value] = v;
    }
  }
  if (!define(f.A, x.A)) return false;
  if (!remaining.empty()) templates_[f.A] = std::move(remaining);
  specificity_ += equal;
  ++k_;
  return true;
}

bool inlinedCallMatcher::tryTemplateStore(const Instruction& f) {
  if (f.Op != SETTABLEKS || f.Aux >= fp_.Constants.size()) return false;
  auto t = templates_.find(f.B);
  if (t == templates_.end() || t->second.empty()) return false;
  const auto* key = std::get_if<StringConstant>(&fp_.Constants[f.Aux]);
  if (key == nullptr) return false;
  auto field = t->second.find(key->Value);
  if (field == t->second.end() || !isParam(f.A) || !bindConst(f.A, field->second)) return false;
  t->second.erase(field);
  return true;
}

bool inlinedCallMatcher::tryOrkTemplateStore(std::size_t i) {
  const Instruction& ork = fi_.insts->at(forder_[i]);
  if (ork.Op != ORK || i + 1 >= forder_.size()) return false;
  const Instruction& store = fi_.insts->at(forder_[i + 1]);
  if (store.Op != SETTABLEKS || store.A != ork.A || store.Aux >= fp_.Constants.size()) return false;
  auto t = templates_.find(store.B);
  if (t == templates_.end() || t->second.empty()) return false;
  const auto* key = std::get_if<StringConstant>(&fp_.Constants[store.Aux]);
  if (key == nullptr) return false;
  auto field = t->second.find(key->Value);
  if (field == t->second.end()) return false;
  const Constant v = field->second;
  if (!isTruthy(v)) {
    if (static_cast<std::size_t>(ork.C) >= fp_.Constants.size() ||
        !constantValuesEqual(fp_.Constants[static_cast<std::size_t>(ork.C)], v, fp_, cp_))
      return false;
  }
  if (!bindConst(ork.B, v)) return false;
  t->second.erase(field);
  return true;
}

// The order index to continue at when the test was folded away.
std::optional<std::size_t> inlinedCallMatcher::tryFoldedBranch(std::size_t i, const Instruction& f) {
  if (f.Op != JUMPIFNOT || f.D <= 0 || !isParam(f.A) || !callerLeft()) return std::nullopt;
  const int p = f.PC;
  const Instruction& x = callerAt(k_);
  const std::int64_t L = cline(x.PC);
  if (x.Op == JUMPIFNOT && L == fline(p)) return std::nullopt;
  const std::int64_t W = fline(f.NextPC);
  const int T = p + f.D + 1;
  const std::int64_t Wt = fline(T);
  const auto& arg = params_[static_cast<std::size_t>(f.A)];
  const bool boundConst = bound_[static_cast<std::size_t>(f.A)] && arg.isConst;
  const bool truthy = (boundConst && isTruthy(arg.constVal)) || (W > 0 && L == W && L != Wt);
  if (truthy && bindConst(f.A, Constant{BoolConstant{true}})) {
    posMap_[p] = x.PC;
    recomputeDead();
    return i + 1;
  }
  const int ti = fi_.indexOf(T);
  if (ti < 0 || static_cast<std::size_t>(ti) <= i) return std::nullopt;
  bool boolean = false;
  if (static_cast<std::size_t>(f.A) < fp_.ParamTypes.size())
    boolean = parseAnnotationType(fp_.ParamTypes[static_cast<std::size_t>(f.A)]).Kind == TypeKind::Boolean;
  const Constant falsy = boolean ? Constant{BoolConstant{false}} : Constant{NilConstant{}};
  if (!bindConst(f.A, falsy)) return std::nullopt;
  posMap_[p] = x.PC;
  recomputeDead();
  return static_cast<std::size_t>(ti);
}

bool inlinedCallMatcher::constantLoadForms(const Instruction& f) {
  const Instruction& x = callerAt(k_);
  const auto k = loadedConstant(x, cp_);
  if (!k) return false;
  if (f.Op == MOVE && isParam(f.B) && bindConst(f.B, *k) && !isParam(f.A)) {
    if (!define(f.A, x.A)) return false;
    ++k_;
    return true;
  }
  if (k_ + 1 >= corder_.size()) return false;
  const Instruction& y = callerAt(k_ + 1);
  if (cline(y.PC) != fline(f.PC)) return false;
  overwritten(x.A, -1);
  pending_ = true;
  pendingReg_ = x.A;
  pendingConst_ = *k;
  pendingUsed_ = false;
  const std::optional<instructionMatch> m = matchInstruction(
      bc_, infos_, caller_, callee_, [this](int a, int b) { return use(a, b); },
      [this](int a, int b) { return define(a, b); }, y, f);
  pending_ = false;
  if (!m || !pendingUsed_) return false;
  if (m->isJump) pairs_.push_back({m->calleeTarget, m->callerTarget});
  k_ += 2;
  return true;
}

}  // namespace mordwyn::decompiler

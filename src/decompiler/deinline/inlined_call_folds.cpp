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

namespace mordwyn::decompiler::deinline {

using namespace bytecode::op;

namespace {

// Only nil and false are falsy in Lua; 0 and the empty string are truthy.
bool isTruthy(const bytecode::Constant& k) {
  if (std::holds_alternative<bytecode::NilConstant>(k)) return false;
  if (const auto* b = std::get_if<bytecode::BoolConstant>(&k)) return b->value;
  return true;
}

// Gives the value when the instruction does nothing but load a constant, and nothing otherwise.
// Table constants that are not plain values are refused too.
std::optional<bytecode::Constant> loadedConstant(const bytecode::Instruction& ins, const bytecode::Proto& proto) {
  auto fromTable = [&](std::int64_t index) -> std::optional<bytecode::Constant> {
    if (index < 0 || static_cast<std::size_t>(index) >= proto.constants.size()) return std::nullopt;
    const bytecode::Constant& k = proto.constants[static_cast<std::size_t>(index)];
    if (isPlainValueConstant(k)) return k;
    return std::nullopt;
  };
  switch (ins.op) {
    case LOADNIL: return bytecode::Constant{bytecode::NilConstant{}};
    case LOADB:
      // With C set, the instruction also skips code, so it is more than a load.
      if (ins.c != 0) return std::nullopt;
      return bytecode::Constant{bytecode::BoolConstant{ins.b != 0}};
    case LOADN: return bytecode::Constant{bytecode::NumberConstant{static_cast<double>(ins.d)}};
    case LOADK: return fromTable(ins.d);
    case LOADKX: return fromTable(ins.aux);
    default: return std::nullopt;
  }
}

}  // namespace

// Walks the callee from its first instruction and marks as dead whatever it cannot reach,
// following one side only of tests that a constant argument decides. It has to run again after a
// test is folded, since the new binding can cut off more code.
void InlinedCallMatcher::recomputeDead() {
  std::vector<char> seen(fp_.code.size() + 1, 0);
  std::vector<int> stack;
  if (!forder_.empty()) stack.push_back(forder_.front());
  while (!stack.empty()) {
    const int p = stack.back();
    stack.pop_back();
    // Drops the -1 of a missing target, positions past the code, and those already visited, which
    // also ends loops.
    if (p < 0 || static_cast<std::size_t>(p) >= seen.size() || seen[static_cast<std::size_t>(p)]) continue;
    seen[static_cast<std::size_t>(p)] = 1;
    const bytecode::Instruction* ins = fi_.insts->get(p);
    if (ins == nullptr || ins->op == RETURN) continue;
    const auto target = encodedJumpTarget(fp_, *ins);
    if (ins->op == JUMPIFNOT && ins->d > 0 && isParam(ins->a) && bound_[static_cast<std::size_t>(ins->a)] &&
        params_[static_cast<std::size_t>(ins->a)].isConst) {
      // For a test at 4 with an offset of 3, a truthy argument continues at 5 and a falsy one at
      // 8. Code reached only from the other side stays unvisited.
      stack.push_back(isTruthy(params_[static_cast<std::size_t>(ins->a)].constVal) ? ins->nextPC : target.value_or(-1));
      continue;
    }
    switch (ins->op) {
      // Control goes to the target alone. A generic loop's prep jumps to its FORGLOOP, and the
      // body is then reached from there.
      case JUMP: case JUMPBACK: case JUMPX: case FORGPREP: case FORGPREP_NEXT: case FORGPREP_INEXT:
        if (target) stack.push_back(*target);
        continue;
      case FORNPREP: case FORNLOOP: case FORGLOOP:
        stack.push_back(ins->nextPC);
        if (target) stack.push_back(*target);
        continue;
      case LOADB:
        // C counts the words to skip: at 6 with C of 1, the walk continues at 8.
        stack.push_back(ins->nextPC + ins->c);
        continue;
      default:
        stack.push_back(ins->nextPC);
        if (bytecode::isTestOp(*ins) && target) stack.push_back(*target);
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
bool InlinedCallMatcher::tableTemplate(const bytecode::Instruction& f, const bytecode::Instruction& x) {
  if (isParam(f.a) || f.d < 0 || x.d < 0 || static_cast<std::size_t>(f.d) >= fp_.constants.size() ||
      static_cast<std::size_t>(x.d) >= cp_.constants.size())
    return false;
  const auto* ft = std::get_if<bytecode::TableConstant>(&fp_.constants[static_cast<std::size_t>(f.d)]);
  const auto* ct = std::get_if<bytecode::TableConstant>(&cp_.constants[static_cast<std::size_t>(x.d)]);
  if (ft == nullptr || ct == nullptr || ft->entries.size() != ct->entries.size()) return false;
  // The keys are views of strings held by the callee's constants, which must outlive the stored
  // template.
  std::map<std::string_view, bytecode::Constant> remaining;
  int equal = 0;
  // Keys must agree position by position, and a negative value means the template holds none. If
  // the callee has a = 1 and b open while the caller has a = 1 and b = 5, one value counts as
  // equal and b = 5 waits for its store.
  for (std::size_t e = 0; e < ft->entries.size(); ++e) {
    const auto& fe = ft->entries[e];
    const auto& ce = ct->entries[e];
    if (!constantsEqual(fe.key, ce.key, fp_, cp_)) return false;
    if (fe.value >= 0) {
      if (ce.value < 0 || !constantsEqual(fe.value, ce.value, fp_, cp_)) return false;
      ++equal;
    } else if (ce.value >= 0) {
      if (static_cast<std::size_t>(ce.value) >= cp_.constants.size() || fe.key < 0 ||
          static_cast<std::size_t>(fe.key) >= fp_.constants.size())
        return false;
      const bytecode::Constant& v = cp_.constants[static_cast<std::size_t>(ce.value)];
      const auto* key = std::get_if<bytecode::StringConstant>(&fp_.constants[static_cast<std::size_t>(fe.key)]);
      if (!isPlainValueConstant(v) || key == nullptr) return false;
      remaining[key->value] = v;
    }
  }
  // The template, the specificity and the caller position change only once define() has accepted
  // the register pair.
  if (!define(f.a, x.a)) return false;
  if (!remaining.empty()) templates_[f.a] = std::move(remaining);
  specificity_ += equal;
  ++k_;
  return true;
}

// The store has no instruction of its own in the caller, so k_ stays where it is. The parameter is
// bound to the value found in the template.
bool InlinedCallMatcher::tryTemplateStore(const bytecode::Instruction& f) {
  if (f.op != SETTABLEKS || f.aux >= fp_.constants.size()) return false;
  auto t = templates_.find(f.b);
  if (t == templates_.end() || t->second.empty()) return false;
  const auto* key = std::get_if<bytecode::StringConstant>(&fp_.constants[f.aux]);
  if (key == nullptr) return false;
  auto field = t->second.find(key->value);
  if (field == t->second.end() || !isParam(f.a) || !bindConst(f.a, field->second)) return false;
  // Erased so that one folded value cannot account for two stores.
  t->second.erase(field);
  return true;
}

// The same for `param or constant` stored into the field: the ORK and the store after it are taken
// together, and the template holds the final result.
bool InlinedCallMatcher::tryOrkTemplateStore(std::size_t i) {
  const bytecode::Instruction& ork = fi_.insts->at(forder_[i]);
  if (ork.op != ORK || i + 1 >= forder_.size()) return false;
  const bytecode::Instruction& store = fi_.insts->at(forder_[i + 1]);
  if (store.op != SETTABLEKS || store.a != ork.a || store.aux >= fp_.constants.size()) return false;
  auto t = templates_.find(store.b);
  if (t == templates_.end() || t->second.empty()) return false;
  const auto* key = std::get_if<bytecode::StringConstant>(&fp_.constants[store.aux]);
  if (key == nullptr) return false;
  auto field = t->second.find(key->value);
  if (field == t->second.end()) return false;
  const bytecode::Constant v = field->second;
  // A falsy result of `or` is its right operand, so the default must equal it. A truthy one needs
  // no such test: for 5 the parameter is bound to 5, and `5 or` any default is 5.
  if (!isTruthy(v)) {
    if (static_cast<std::size_t>(ork.c) >= fp_.constants.size() ||
        !constantValuesEqual(fp_.constants[static_cast<std::size_t>(ork.c)], v, fp_, cp_))
      return false;
  }
  if (!bindConst(ork.b, v)) return false;
  t->second.erase(field);
  return true;
}

// The order index to continue at when the test was folded away.
std::optional<std::size_t> InlinedCallMatcher::tryFoldedBranch(std::size_t i, const bytecode::Instruction& f) {
  if (f.op != JUMPIFNOT || f.d <= 0 || !isParam(f.a) || !callerLeft()) return std::nullopt;
  const int p = f.pc;
  const bytecode::Instruction& x = callerAt(k_);
  const std::int64_t L = cline(x.pc);
  // A JUMPIFNOT on the test's own line is taken as the copied test, so nothing was folded away.
  if (x.op == JUMPIFNOT && L == fline(p)) return std::nullopt;
  const std::int64_t W = fline(f.nextPC);
  // The jump target, used both for its line and as the place to resume when the argument is falsy.
  const int T = p + f.d + 1;
  const std::int64_t Wt = fline(T);
  const auto& arg = params_[static_cast<std::size_t>(f.a)];
  const bool boundConst = bound_[static_cast<std::size_t>(f.a)] && arg.isConst;
  const bool truthy = (boundConst && isTruthy(arg.constVal)) || (W > 0 && L == W && L != Wt);
  // The line reveals only truthiness, not the value, so true is what gets offered to bindConst. If
  // that is refused, the falsy side is tried below.
  if (truthy && bindConst(f.a, bytecode::Constant{bytecode::BoolConstant{true}})) {
    posMap_[p] = x.pc;
    recomputeDead();
    return i + 1;
  }
  const int ti = fi_.indexOf(T);
  // The target must lie ahead in the order, so that matching moves forward.
  if (ti < 0 || static_cast<std::size_t>(ti) <= i) return std::nullopt;
  bool boolean = false;
  if (static_cast<std::size_t>(f.a) < fp_.paramTypes.size())
    boolean = types::parseAnnotationType(fp_.paramTypes[static_cast<std::size_t>(f.a)]).kind == types::TypeKind::Boolean;
  // Both nil and false take the jump; a parameter annotated as boolean gets false, any other nil.
  const bytecode::Constant falsy = boolean ? bytecode::Constant{bytecode::BoolConstant{false}} : bytecode::Constant{bytecode::NilConstant{}};
  if (!bindConst(f.a, falsy)) return std::nullopt;
  // The folded test is mapped to the caller instruction that comes next, which is left for a later
  // step to match.
  posMap_[p] = x.pc;
  recomputeDead();
  return static_cast<std::size_t>(ti);
}

// Handles two forms. A callee MOVE from a parameter can appear as one constant load, and an
// instruction that reads a parameter can appear as a load followed by that instruction.
bool InlinedCallMatcher::constantLoadForms(const bytecode::Instruction& f) {
  const bytecode::Instruction& x = callerAt(k_);
  const auto k = loadedConstant(x, cp_);
  if (!k) return false;
  if (f.op == MOVE && isParam(f.b) && bindConst(f.b, *k) && !isParam(f.a)) {
    if (!define(f.a, x.a)) return false;
    ++k_;
    return true;
  }
  if (k_ + 1 >= corder_.size()) return false;
  const bytecode::Instruction& y = callerAt(k_ + 1);
  // Only the reading instruction's line is compared; the line of the load does not matter.
  if (cline(y.pc) != fline(f.pc)) return false;
  // The load writes this register, so the matcher's record of it is updated before the next
  // instruction is compared.
  overwritten(x.a, -1);
  // The pending fields describe the loaded register for the duration of this one comparison, and
  // pending_ is cleared whether or not it succeeds.
  pending_ = true;
  pendingReg_ = x.a;
  pendingConst_ = *k;
  pendingUsed_ = false;
  const std::optional<InstructionMatch> m = matchInstruction(
      bc_, infos_, caller_, callee_, [this](int a, int b) { return use(a, b); },
      [this](int a, int b) { return define(a, b); }, y, f);
  pending_ = false;
  // If the loaded register was not used for a parameter, the load is not part of this form, even
  // when the two instructions match.
  if (!m || !pendingUsed_) return false;
  if (m->isJump) pairs_.push_back({m->calleeTarget, m->callerTarget});
  // Two caller instructions, the load and its reader, account for one callee instruction.
  k_ += 2;
  return true;
}

}  // namespace mordwyn::decompiler::deinline

#include "decompiler/structure/value_combine.h"

#include <optional>
#include <string>
#include <utility>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/logic_layout.h"

namespace mordwyn::decompiler {
namespace {

bool alikePick(const pick& a, const pick& b) { return alikeValue(a.value, b.value); }

// The right part of p when p was made with op.
const pick* tailPick(const pick& p, std::string_view op) {
  if (p.parts == nullptr || p.parts->op != op) return nullptr;
  return &p.parts->right;
}

bool isPickLiteral(const pick& p, std::string_view text) {
  return p.value.Text.view() == text && p.value.Effects.empty();
}

// The same value as an ordinary operand.
pick asValue(const pick& p) { return plainPick(p.value); }

}  // namespace

bool alikeValue(const Value& a, const Value& b) { return a.Text.view() == b.Text.view() && a.Effects == b.Effects; }

pick composePickExact(std::string_view op, const pick& left, bool markers, const pick& right) {
  pick out = plainPick(logicExprWithLines(op, left.value, right.value, markers));
  auto parts = std::make_shared<pickParts>();
  parts->op = std::string(op);
  parts->left = left;
  parts->right = right;
  out.parts = std::move(parts);
  return out;
}

Result<pick> choicePick(const FunctionContext& fn, const valueCandidate& region, const Value& cond, const Value& then,
                        const Value& otherwise) {
  Value v = choiceExprWithLines(cond, then, otherwise, fn.exactMode());
  const bool breaks = v.Text.view().find('\n') != std::string_view::npos;
  const bool multiLine = (v.StartLine > 0 && v.StartLine < v.EndLine) || breaks;
  const bool lines = fn.hasLineInfo();
  if (lines && multiLine) {
    if (targetExists(region)) return valueRefused();
  } else {
    if (breaks) return valueRefused();
    const bool shortEnough = v.Text.size() <= kMaxChoiceBytes;
    if (!(shortEnough || (lines && v.StartLine != 0))) return valueRefused();
  }
  return plainPick(std::move(v));
}

Result<pick> valueCombine(const FunctionContext& fn, const valueCandidate& region, const condLeaf& l, const pick& J,
                          const Instruction& test, const pick& F) {
  const bool markers = fn.exactMode();
  const bool truthTest = opcodeTables().truthTestOps.contains(test);
  const bool jumpIf = test.is(op::JUMPIF);
  const pick P = plainPick(l.pos);
  const pick N = plainPick(l.neg);
  const bool pBool = l.boolean[0];
  const bool nBool = l.boolean[1];
  auto compose = [&](std::string_view op, const pick& a, const pick& b) { return composePickExact(op, a, markers, b); };

  // 1, 2: the tested value kept on one path, the other operand written on the other.
  if (truthTest && J.kind == pickKind::same && J.test == test.PC && F.kind != pickKind::same)
    return compose(jumpIf ? "or" : "and", asValue(J), F);
  if (truthTest && F.kind == pickKind::same && F.test == test.PC && J.kind != pickKind::same)
    return compose(jumpIf ? "and" : "or", asValue(F), J);
  // 3
  if (J.kind == pickKind::same || F.kind == pickKind::same) return valueRefused();
  // 4 to 7: re-associate a nested and/or whose tail is the other pick.
  if (const pick* t = tailPick(F, "or"); t != nullptr && alikePick(*t, J))
    return compose("or", compose("and", N, F.parts->left), J);
  if (const pick* t = tailPick(J, "or"); t != nullptr && alikePick(*t, F))
    return compose("or", compose("and", P, J.parts->left), F);
  if (const pick* t = tailPick(F, "and"); t != nullptr && alikePick(*t, J))
    return compose("and", compose("or", P, F.parts->left), J);
  if (const pick* t = tailPick(J, "and"); t != nullptr && alikePick(*t, F))
    return compose("and", compose("or", N, J.parts->left), F);
  // 8 to 13: boolean literals on one or both paths.
  if (isPickLiteral(J, "true") && isPickLiteral(F, "false") && pBool) return P;
  if (isPickLiteral(J, "false") && isPickLiteral(F, "true") && nBool) return N;
  if (isPickLiteral(J, "true") && pBool) return compose("or", P, F);
  if (isPickLiteral(J, "false") && nBool) return compose("and", N, F);
  if (isPickLiteral(F, "false") && pBool) return compose("and", P, J);
  if (isPickLiteral(F, "true") && nBool) return compose("or", N, J);
  // 14
  if (J.kind == pickKind::seed || F.kind == pickKind::seed) return valueRefused();
  // 15, 16: a value that is never false or nil keeps "and"/"or" exact.
  const bool onTarget = truthTest && static_cast<int>(test.A) == region.target;
  if (onTarget && F.truthy) return compose("or", compose("and", N, F), J);
  if (!markers && onTarget && J.truthy) return compose("or", compose("and", P, J), F);
  // 17 to 20: fold into a nested if-expression that shares a branch.
  if (const choiceParts* c = F.value.choice()) {
    if (alikeValue(c->Else, J.value))
      return choicePick(fn, region, logicExprWithLines("and", N.value, c->Cond, markers), c->Then, c->Else);
    if (alikeValue(c->Then, J.value))
      return choicePick(fn, region, logicExprWithLines("or", P.value, c->Cond, markers), c->Then, c->Else);
  }
  if (const choiceParts* c = J.value.choice()) {
    if (alikeValue(c->Else, F.value))
      return choicePick(fn, region, logicExprWithLines("and", P.value, c->Cond, markers), c->Then, c->Else);
    if (alikeValue(c->Then, F.value))
      return choicePick(fn, region, logicExprWithLines("or", N.value, c->Cond, markers), c->Then, c->Else);
  }
  // 21
  return choicePick(fn, region, N.value, F.value, J.value);
}

}  // namespace mordwyn::decompiler

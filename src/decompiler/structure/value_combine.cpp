#include "decompiler/structure/value_combine.h"

#include <optional>
#include <string>
#include <utility>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/logic_layout.h"

namespace mordwyn::decompiler::structure {
namespace {

bool alikePick(const Pick& a, const Pick& b) { return alikeValue(a.value, b.value); }

// The right part of p when p was made with op.
const Pick* tailPick(const Pick& p, std::string_view op) {
  if (p.parts == nullptr || p.parts->op != op) return nullptr;
  return &p.parts->right;
}

bool isPickLiteral(const Pick& p, std::string_view text) {
  return p.value.text.view() == text && p.value.effects.empty();
}

// The same value as an ordinary operand.
Pick asValue(const Pick& p) { return plainPick(p.value); }

}  // namespace

bool alikeValue(const expr::Value& a, const expr::Value& b) { return a.text.view() == b.text.view() && a.effects == b.effects; }

Pick composePickExact(std::string_view op, const Pick& left, const text::ExactLineTags& tags, const Pick& right) {
  Pick out = plainPick(expr::logicExprWithLines(op, left.value, right.value, tags));
  auto parts = std::make_shared<PickParts>();
  parts->op = std::string(op);
  parts->left = left;
  parts->right = right;
  out.parts = std::move(parts);
  return out;
}

Result<Pick> choicePick(const expr::FunctionContext& fn, const ValueCandidate& region, const expr::Value& cond, const expr::Value& then,
                        const expr::Value& otherwise) {
  expr::Value v = expr::choiceExprWithLines(cond, then, otherwise, fn.exactLineTags());
  const bool breaks = v.text.view().find('\n') != std::string_view::npos;
  const bool multiLine = (v.startLine > 0 && v.startLine < v.endLine) || breaks;
  const bool lines = fn.hasLineInfo();
  if (lines && multiLine) {
    if (targetExists(region)) return valueRefused();
  } else {
    if (breaks) return valueRefused();
    const bool shortEnough = v.text.size() <= kMaxChoiceBytes;
    if (!(shortEnough || (lines && v.startLine != 0))) return valueRefused();
  }
  return plainPick(std::move(v));
}

Result<Pick> valueCombine(const expr::FunctionContext& fn, const ValueCandidate& region, const expr::CondLeaf& l, const Pick& J,
                          const bytecode::Instruction& test, const Pick& F) {
  const bool markers = fn.exactMode();
  const text::ExactLineTags tags = fn.exactLineTags();
  const bool truthTest = bytecode::opcodeTables().truthTestOps.contains(test);
  const bool jumpIf = test.is(bytecode::op::JUMPIF);
  const Pick P = plainPick(l.pos);
  const Pick N = plainPick(l.neg);
  const bool pBool = l.boolean[0];
  const bool nBool = l.boolean[1];
  auto compose = [&](std::string_view op, const Pick& a, const Pick& b) { return composePickExact(op, a, tags, b); };

  // 1, 2: the tested value kept on one path, the other operand written on the other.
  if (truthTest && J.kind == PickKind::same && J.test == test.pc && F.kind != PickKind::same)
    return compose(jumpIf ? "or" : "and", asValue(J), F);
  if (truthTest && F.kind == PickKind::same && F.test == test.pc && J.kind != PickKind::same)
    return compose(jumpIf ? "and" : "or", asValue(F), J);
  // 3
  if (J.kind == PickKind::same || F.kind == PickKind::same) return valueRefused();
  // 4 to 7: re-associate a nested and/or whose tail is the other pick.
  if (const Pick* t = tailPick(F, "or"); t != nullptr && alikePick(*t, J))
    return compose("or", compose("and", N, F.parts->left), J);
  if (const Pick* t = tailPick(J, "or"); t != nullptr && alikePick(*t, F))
    return compose("or", compose("and", P, J.parts->left), F);
  if (const Pick* t = tailPick(F, "and"); t != nullptr && alikePick(*t, J))
    return compose("and", compose("or", P, F.parts->left), J);
  if (const Pick* t = tailPick(J, "and"); t != nullptr && alikePick(*t, F))
    return compose("and", compose("or", N, J.parts->left), F);
  // 8 to 13: boolean literals on one or both paths.
  if (isPickLiteral(J, "true") && isPickLiteral(F, "false") && pBool) return P;
  if (isPickLiteral(J, "false") && isPickLiteral(F, "true") && nBool) return N;
  if (isPickLiteral(J, "true") && pBool) return compose("or", P, F);
  if (isPickLiteral(J, "false") && nBool) return compose("and", N, F);
  if (isPickLiteral(F, "false") && pBool) return compose("and", P, J);
  if (isPickLiteral(F, "true") && nBool) return compose("or", N, J);
  // 14
  if (J.kind == PickKind::seed || F.kind == PickKind::seed) return valueRefused();
  // 15, 16: a value that is never false or nil keeps "and"/"or" exact.
  const bool onTarget = truthTest && static_cast<int>(test.a) == region.target;
  if (onTarget && F.truthy) return compose("or", compose("and", N, F), J);
  if (!markers && onTarget && J.truthy) return compose("or", compose("and", P, J), F);
  // 17 to 20: fold into a nested if-expression that shares a branch.
  if (const expr::ChoiceParts* c = F.value.choice()) {
    if (alikeValue(c->otherwise, J.value))
      return choicePick(fn, region, expr::logicExprWithLines("and", N.value, c->cond, tags), c->then, c->otherwise);
    if (alikeValue(c->then, J.value))
      return choicePick(fn, region, expr::logicExprWithLines("or", P.value, c->cond, tags), c->then, c->otherwise);
  }
  if (const expr::ChoiceParts* c = J.value.choice()) {
    if (alikeValue(c->otherwise, F.value))
      return choicePick(fn, region, expr::logicExprWithLines("and", P.value, c->cond, tags), c->then, c->otherwise);
    if (alikeValue(c->then, F.value))
      return choicePick(fn, region, expr::logicExprWithLines("or", N.value, c->cond, tags), c->then, c->otherwise);
  }
  // 21
  return choicePick(fn, region, N.value, F.value, J.value);
}

}  // namespace mordwyn::decompiler::structure

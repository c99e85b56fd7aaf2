#include "decompiler/expr/logic_layout.h"

#include <algorithm>

#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler {

namespace {

constexpr std::string_view kContinuation = "\n    ";

}  // namespace

Value logicExprWithLines(std::string_view op, const Value& left, const Value& right, bool markers) {
  const int p = operatorPrecedence(op);
  int s = left.StartLine, e = left.EndLine;
  // A bare local on the line before an operand whose first line reads it
  // counts as being on that operand's line.
  if (left.BareLocal && s > 0 && s == e && right.StartLine == e + 1 && !(left.Regs & firstLineRegs(right)).isZero())
    s = e = right.StartLine;
  const bool brk = e >= 1 && e < right.StartLine;

  std::string l = left.wrap(p), r = right.wrap(p);
  std::string text;
  text.reserve(l.size() + r.size() + op.size() + 32);
  text += l;
  if (!brk) {
    text.append(" ").append(op).append(" ");
  } else {
    if (markers) text.append(kContinuation).append(makeExactLineTag(right.StartLine));
    text.append(kContinuation).append(op).append(" ");
  }
  text += r;

  Value v = newValue(std::move(text), p);
  EffectsAndRegs er = spreadValues({&left, &right});
  v.Effects = std::move(er.effects);
  v.Regs = er.regs;
  if (s < 1 || right.StartLine < 1) {
    LineSpan lines = mergeValueLines({&left, &right});
    v.StartLine = lines.start;
    v.EndLine = lines.end;
  } else {
    v.StartLine = std::min(s, right.StartLine);
    v.EndLine = std::max(e, right.EndLine);
  }
  if (brk)
    v.setFirstRegs(firstLineRegs(left));
  else if (right.firstRegs().has_value())
    v.setFirstRegs(firstLineRegs(left) | firstLineRegs(right));
  v.Depth = std::max(left.Depth, right.Depth) + 1;
  return v;
}

std::string indentMultilineExpr(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = text.find('\n', start);
    std::string_view piece = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!piece.empty()) out.append("    ").append(piece);
    if (nl == std::string_view::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

Value choiceExprWithLines(const Value& cond, const Value& then, const Value& otherwise, bool markers) {
  auto w = [](const Value& x) { return x.wrap(kPrecOr); };
  const bool brokenThen = cond.EndLine > 0 && cond.EndLine < then.StartLine;
  const bool brokenElse = then.EndLine > 0 && then.EndLine < otherwise.StartLine;
  const bool multi = brokenThen || brokenElse || cond.Text.contains('\n') || then.Text.contains('\n') ||
                     otherwise.Text.contains('\n');
  // An if-then-else else part (its text starts with "if ") chains as "elseif".
  const bool nested = otherwise.Prec == kPrecIfElse;
  auto tag = [](int line) { return std::string(kContinuation) + makeExactLineTag(line); };

  std::string text = "if " + w(cond);
  if (!multi) {
    text += " then " + w(then) + " ";
    text += nested ? "else" + otherwise.Text : "else " + w(otherwise);
  } else if (then.EndLine < 1 || otherwise.StartLine < then.EndLine + 2) {
    // Narrow: "then" and "else" start continuation lines of their own.
    if (brokenThen) {
      if (markers) text += tag(then.StartLine);
      text += "\n    then " + w(then);
    } else {
      text += " then " + w(then);
    }
    if (brokenElse) {
      if (markers) text += tag(otherwise.StartLine);
      text += nested ? "\n    else" + otherwise.Text : "\n    else " + w(otherwise);
    } else {
      text += nested ? " else" + otherwise.Text : " else " + w(otherwise);
    }
  } else {
    // Wide: source lines lie between the then and the else value, so the
    // "else" keyword and the else value stand on lines of their own.
    text += " then";
    if (brokenThen) {
      if (markers) text += tag(then.StartLine);
      text += "\n" + indentMultilineExpr(w(then));
    } else {
      text += " " + w(then);
    }
    if (markers && otherwise.StartLine > 1) text += tag(otherwise.StartLine - 1);
    if (nested) {
      text += "\n    else" + otherwise.Text;
    } else {
      text += "\n    else";
      if (markers) text += tag(otherwise.StartLine);
      text += "\n" + indentMultilineExpr(w(otherwise));
    }
  }

  Value v = newValue(std::move(text), kPrecIfElse);
  EffectsAndRegs er = spreadValues({&cond, &then, &otherwise});
  v.Effects = std::move(er.effects);
  v.Regs = er.regs;
  LineSpan lines = mergeValueLines({&cond, &then, &otherwise});
  v.StartLine = lines.start;
  v.EndLine = lines.end;
  v.setChoice(choiceParts{cond, then, otherwise});
  v.Depth = std::max({cond.Depth, then.Depth, otherwise.Depth}) + 1;
  return v;
}

}  // namespace mordwyn::decompiler

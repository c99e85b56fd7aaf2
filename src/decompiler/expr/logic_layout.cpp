/*
 * Joins operand texts into one expression and decides on line breaks by comparing the source line
 * where one operand ends with the line where the next starts. A line below 1 means unknown and
 * causes no break by itself. Each result takes the merged effects, registers and line span of its
 * operands and a depth one above the deepest, so it can serve as an operand of the next call.
 */
#include "decompiler/expr/logic_layout.h"

#include <algorithm>

#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::expr {

namespace {

constexpr std::string_view kContinuation = "\n    ";

}  // namespace

Value logicExprWithLines(std::string_view op, const Value& left, const Value& right, const text::ExactLineTags& tags) {
  const int p = operatorPrecedence(op);
  int s = left.startLine, e = left.endLine;
  // A bare local on the line before an operand whose first line reads it
  // counts as being on that operand's line.
  if (left.bareLocal && s > 0 && s == e && right.startLine == e + 1 && !(left.regs & firstLineRegs(right)).isZero())
    s = e = right.startLine;
  const bool brk = e >= 1 && e < right.startLine;

  std::string l = left.wrap(p), r = right.wrap(p);
  std::string text;
  text.reserve(l.size() + r.size() + op.size() + 32);
  text += l;
  if (!brk) {
    text.append(" ").append(op).append(" ");
  } else {
    // The tag gets a line to itself, ahead of the line that holds the operator.
    if (tags.on()) text.append(kContinuation).append(tags.tag(right.startLine));
    text.append(kContinuation).append(op).append(" ");
  }
  text += r;

  Value v = newValue(std::move(text), p);
  EffectsAndRegs er = spreadValues({&left, &right});
  v.effects = std::move(er.effects);
  v.regs = er.regs;
  // With an unknown start, a plain minimum would let 0 win over a known line, so the general merge
  // decides instead.
  if (s < 1 || right.startLine < 1) {
    LineSpan lines = mergeValueLines({&left, &right});
    v.startLine = lines.start;
    v.endLine = lines.end;
  } else {
    v.startLine = std::min(s, right.startLine);
    v.endLine = std::max(e, right.endLine);
  }
  // After a break only the left operand stands on the first line; without one, the right operand's
  // first line shares it, so both register sets count.
  if (brk)
    v.setFirstRegs(firstLineRegs(left));
  else if (right.firstRegs().has_value())
    v.setFirstRegs(firstLineRegs(left) | firstLineRegs(right));
  v.depth = std::max(left.depth, right.depth) + 1;
  return v;
}

std::string indentMultilineExpr(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t start = 0;
  // Runs once more than there are newlines, so the last piece is written too: "a\n\nb" becomes "
  // a\n\n    b".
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

Value choiceExprWithLines(const Value& cond, const Value& then, const Value& otherwise, const text::ExactLineTags& tags) {
  auto w = [](const Value& x) { return x.wrap(kPrecOr); };
  const bool brokenThen = cond.endLine > 0 && cond.endLine < then.startLine;
  const bool brokenElse = then.endLine > 0 && then.endLine < otherwise.startLine;
  // An operand that already contains a newline also rules out the one-line form, even when no
  // break falls between the operands.
  const bool multi = brokenThen || brokenElse || cond.text.contains('\n') || then.text.contains('\n') ||
                     otherwise.text.contains('\n');
  // An if-then-else else part (its text starts with "if ") chains as "elseif".
  const bool nested = otherwise.prec == kPrecIfElse;
  auto tag = [&tags](int line) { return std::string(kContinuation) + tags.tag(line); };

  std::string text = "if " + w(cond);
  if (!multi) {
    text += " then " + w(then) + " ";
    // A nested choice is appended unwrapped and without a space, so "else" and "if b then ..."
    // join into "elseif b then ...". Parentheses around it would break the chain.
    text += nested ? "else" + otherwise.text : "else " + w(otherwise);
  } else if (then.endLine < 1 || otherwise.startLine < then.endLine + 2) {
    // Narrow: "then" and "else" start continuation lines of their own.
    if (brokenThen) {
      if (tags.on()) text += tag(then.startLine);
      text += "\n    then " + w(then);
    } else {
      text += " then " + w(then);
    }
    if (brokenElse) {
      if (tags.on()) text += tag(otherwise.startLine);
      text += nested ? "\n    else" + otherwise.text : "\n    else " + w(otherwise);
    } else {
      text += nested ? " else" + otherwise.text : " else " + w(otherwise);
    }
  } else {
    // Wide: source lines lie between the then and the else value, so the
    // "else" keyword and the else value stand on lines of their own.
    text += " then";
    if (brokenThen) {
      if (tags.on()) text += tag(then.startLine);
      text += "\n" + indentMultilineExpr(w(then));
    } else {
      text += " " + w(then);
    }
    if (tags.on() && otherwise.startLine > 1) text += tag(otherwise.startLine - 1);
    if (nested) {
      text += "\n    else" + otherwise.text;
    } else {
      text += "\n    else";
      if (tags.on()) text += tag(otherwise.startLine);
      text += "\n" + indentMultilineExpr(w(otherwise));
    }
  }

  Value v = newValue(std::move(text), kPrecIfElse);
  EffectsAndRegs er = spreadValues({&cond, &then, &otherwise});
  v.effects = std::move(er.effects);
  v.regs = er.regs;
  LineSpan lines = mergeValueLines({&cond, &then, &otherwise});
  v.startLine = lines.start;
  v.endLine = lines.end;
  v.setChoice(ChoiceParts{cond, then, otherwise});
  v.depth = std::max({cond.depth, then.depth, otherwise.depth}) + 1;
  return v;
}

}  // namespace mordwyn::decompiler::expr

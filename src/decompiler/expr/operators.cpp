// Binary, unary and concatenation expressions with their parentheses.

#include <algorithm>
#include <array>
#include <utility>

#include "common/error.h"
#include "decompiler/expr/constant_folding.h"
#include "decompiler/expr/value.h"

namespace mordwyn::decompiler {

namespace {

struct OpLevel {
  std::string_view op;
  int level;
};

constexpr std::array<OpLevel, 16> kOperatorLevels{{
    {"or", kPrecOr},       {"and", kPrecAnd},     {"==", kPrecCompare}, {"~=", kPrecCompare},
    {"<", kPrecCompare},   {"<=", kPrecCompare},  {">", kPrecCompare},  {">=", kPrecCompare},
    {"..", kPrecConcat},   {"+", kPrecAdd},       {"-", kPrecAdd},      {"*", kPrecMul},
    {"/", kPrecMul},       {"//", kPrecMul},      {"%", kPrecMul},      {"^", kPrecPow},
}};

bool isArithmetic(std::string_view op) {
  return op == "+" || op == "-" || op == "*" || op == "/" || op == "%" || op == "^" || op == "//";
}

}  // namespace

int operatorPrecedence(std::string_view op) {
  for (const OpLevel& e : kOperatorLevels)
    if (e.op == op) return e.level;
  return 0;
}

Value binaryExpr(std::string_view op, const Value& left, const Value& right, const EffectList& extra) {
  if (auto folded = tryFoldBinary(op, left, right)) return std::move(*folded);

  const int p = operatorPrecedence(op);
  int leftMin = p, rightMin = p + 1;
  if (op == ".." || op == "^") {
    leftMin = p + 1;
    rightMin = p;
  } else if (p == kPrecCompare) {
    leftMin = rightMin = kPrecConcat;
  }
  std::string l = left.wrap(leftMin), r = right.wrap(rightMin);
  std::string text;
  text.reserve(l.size() + op.size() + r.size() + 2);
  text.append(l).append(1, ' ').append(op).append(1, ' ').append(r);

  Value v = newValue(std::move(text), p);
  EffectsAndRegs er = mergeValues({&left, &right}, extra);
  v.Effects = std::move(er.effects);
  v.Regs = er.regs;
  LineSpan lines = mergeValueLines({&left, &right});
  v.StartLine = lines.start;
  v.EndLine = lines.end;
  v.Depth = std::max(left.Depth, right.Depth) + 1;
  if (isArithmetic(op) && isCompoundTarget(&left)) {
    v.CompoundOp = std::string(op);
    v.CompoundLeft = left.Text;
    v.CompoundRight = right.Text;
  }
  return v;
}

std::optional<std::string> flipEquality(std::string_view text) {
  char quote = 0;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
      continue;
    }
    switch (c) {
      case '"':
      case '\'':
      case '`':
        quote = c;
        continue;
      case '(':
      case '[':
      case '{':
        ++depth;
        continue;
      case ')':
      case ']':
      case '}':
        if (depth > 0) --depth;
        continue;
      default:
        break;
    }
    if (depth != 0 || c != ' ' || i + 4 > text.size()) continue;
    std::string_view at = text.substr(i, 4);
    if (at == " == " || at == " ~= ") {
      std::string out(text);
      out[i + 1] = at[1] == '=' ? '~' : '=';
      return out;
    }
  }
  return std::nullopt;
}

Value unaryExpr(std::string_view op, const Value& operand, const EffectList& extra) {
  if (auto folded = tryFoldUnary(op, operand)) return std::move(*folded);

  EffectsAndRegs er = mergeValues({&operand}, extra);
  if (op == "not" && operand.Prec == kPrecCompare) {
    if (auto flipped = flipEquality(operand.Text.view())) {
      Value v = newValue(std::move(*flipped), kPrecCompare);
      v.Effects = std::move(er.effects);
      v.Regs = er.regs;
      v.StartLine = operand.StartLine;
      v.EndLine = operand.EndLine;
      v.Depth = operand.Depth + 1;
      return v;
    }
  }

  std::string inner = operand.wrap(kPrecUnary);
  if (op == "-" && !inner.empty() && inner[0] == '-') inner = "(" + inner + ")";
  std::string text = op == "not" ? "not " + inner : std::string(op) + inner;

  Value v = newValue(std::move(text), kPrecUnary);
  v.Effects = std::move(er.effects);
  v.Regs = er.regs;
  v.StartLine = operand.StartLine;
  v.EndLine = operand.EndLine;
  v.Depth = operand.Depth + 1;
  if (op == "not" && extra.empty()) {
    v.Negated = std::make_shared<Value>(operand);
    v.BareLocal = operand.BareLocal;
  }
  if (operand.hasFirstRegs) {
    v.hasFirstRegs = true;
    v.firstRegs = operand.firstRegs;
  }
  return v;
}

Value concatExpr(std::span<const Value> parts, const EffectList& extra) {
  if (parts.empty()) throw InternalFault("concatExpr: no parts");
  std::vector<Value> folded = foldConcatParts(parts);
  if (folded.size() == 1) return std::move(folded.front());

  std::vector<std::string> texts;
  texts.reserve(folded.size());
  std::size_t total = 0;
  int deepest = 0;
  for (const Value& p : folded) {
    texts.push_back(p.wrap(kPrecAdd));
    total += texts.back().size() + 4;
    deepest = std::max(deepest, p.Depth);
  }
  std::string text;
  text.reserve(total);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) text += " .. ";
    text += texts[i];
  }

  Value v = newValue(std::move(text), kPrecConcat);
  EffectsAndRegs er = mergeValues(std::span<const Value>(folded), extra);
  v.Effects = std::move(er.effects);
  v.Regs = er.regs;
  LineSpan lines = mergeValueLines(std::span<const Value>(folded));
  v.StartLine = lines.start;
  v.EndLine = lines.end;
  v.Depth = static_cast<int>(folded.size()) - 1 + deepest;
  if (isCompoundTarget(&folded[0])) {
    v.CompoundOp = "..";
    v.CompoundLeft = folded[0].Text;
    if (folded.size() == 2) {
      v.CompoundRight = folded[1].Text;
    } else {
      std::string right;
      for (std::size_t i = 1; i < texts.size(); ++i) {
        if (i > 1) right += " .. ";
        right += texts[i];
      }
      v.CompoundRight = std::move(right);
    }
  }
  return v;
}

}  // namespace mordwyn::decompiler

// Binary, unary and concatenation expressions with their parentheses.

#include <algorithm>
#include <array>
#include <utility>

#include "common/error.h"
#include "decompiler/expr/constant_folding.h"
#include "decompiler/expr/value.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::expr {

namespace {

// The level serves twice: as the precedence of the finished expression and as the base for
// deciding which operands need parentheses.
struct BinaryOpInfo {
  BinaryOp op;
  std::string_view text;
  int level;
};

// Indexed by BinaryOp.
constexpr std::array<BinaryOpInfo, 17> kBinaryOps{{
    {BinaryOp::None, "", 0},          {BinaryOp::Or, "or", kPrecOr},       {BinaryOp::And, "and", kPrecAnd},
    {BinaryOp::Eq, "==", kPrecCompare}, {BinaryOp::Ne, "~=", kPrecCompare}, {BinaryOp::Lt, "<", kPrecCompare},
    {BinaryOp::Le, "<=", kPrecCompare}, {BinaryOp::Gt, ">", kPrecCompare},  {BinaryOp::Ge, ">=", kPrecCompare},
    {BinaryOp::Concat, "..", kPrecConcat}, {BinaryOp::Add, "+", kPrecAdd},  {BinaryOp::Sub, "-", kPrecAdd},
    {BinaryOp::Mul, "*", kPrecMul},   {BinaryOp::Div, "/", kPrecMul},      {BinaryOp::IDiv, "//", kPrecMul},
    {BinaryOp::Mod, "%", kPrecMul},   {BinaryOp::Pow, "^", kPrecPow},
}};

// Checks that entry i describes the operator whose enum value is i, because lookups index the
// table directly. Reordering the enum without the table stops the build instead of printing wrong
// operators.
constexpr bool tableMatchesEnum() {
  for (std::size_t i = 0; i < kBinaryOps.size(); ++i)
    if (static_cast<std::size_t>(kBinaryOps[i].op) != i) return false;
  return true;
}
static_assert(tableMatchesEnum());

// BinaryOp::None is a valid index and gives the empty entry with level 0; only values past the
// table throw. Callers that need a real operator must test for None themselves.
const BinaryOpInfo& info(BinaryOp op) {
  const auto i = static_cast<std::size_t>(op);
  if (i >= kBinaryOps.size()) throw InternalFault("unknown binary operator");
  return kBinaryOps[i];
}

// Decides which results of binaryExpr may record compound parts. Concatenation is left out here;
// concatExpr records its own.
bool isArithmetic(BinaryOp op) {
  switch (op) {
    case BinaryOp::Add:
    case BinaryOp::Sub:
    case BinaryOp::Mul:
    case BinaryOp::Div:
    case BinaryOp::Mod:
    case BinaryOp::Pow:
    case BinaryOp::IDiv:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string_view operatorText(BinaryOp op) { return info(op).text; }

std::string_view operatorText(UnaryOp op) {
  switch (op) {
    case UnaryOp::Not:
      return "not";
    case UnaryOp::Neg:
      return "-";
    case UnaryOp::Len:
      return "#";
  }
  throw InternalFault("unknown unary operator");
}

std::optional<BinaryOp> binaryOpFromText(std::string_view text) {
  // Every translated operator comes through here: picked by its characters
  // instead of compared with each entry.
  std::optional<BinaryOp> op;
  // The length and one character only pick a candidate. Empty text matches no length, so it gives
  // nothing rather than BinaryOp::None, whose text is also empty.
  if (text.size() == 1) {
    switch (text[0]) {
      case '<': op = BinaryOp::Lt; break;
      case '>': op = BinaryOp::Gt; break;
      case '+': op = BinaryOp::Add; break;
      case '-': op = BinaryOp::Sub; break;
      case '*': op = BinaryOp::Mul; break;
      case '/': op = BinaryOp::Div; break;
      case '%': op = BinaryOp::Mod; break;
      case '^': op = BinaryOp::Pow; break;
      default: break;
    }
  } else if (text.size() == 2) {
    switch (text[0]) {
      case 'o': op = BinaryOp::Or; break;
      case '=': op = BinaryOp::Eq; break;
      case '~': op = BinaryOp::Ne; break;
      case '<': op = BinaryOp::Le; break;
      case '>': op = BinaryOp::Ge; break;
      case '.': op = BinaryOp::Concat; break;
      case '/': op = BinaryOp::IDiv; break;
      default: break;
    }
  } else if (text.size() == 3) {
    op = BinaryOp::And;
  }
  // The full comparison settles it: "<<" picks Le by its first character, but "<=" differs, so
  // nothing is returned. In the same way "not" picks And and is refused.
  if (op && info(*op).text != text) return std::nullopt;
  return op;
}

std::optional<UnaryOp> unaryOpFromText(std::string_view text) {
  if (text == "not") return UnaryOp::Not;
  if (text == "-") return UnaryOp::Neg;
  if (text == "#") return UnaryOp::Len;
  return std::nullopt;
}

int operatorPrecedence(BinaryOp op) { return info(op).level; }

// Unknown text gives 0, the level of BinaryOp::None, where the textual binaryExpr throws.
int operatorPrecedence(std::string_view op) {
  auto b = binaryOpFromText(op);
  return b ? operatorPrecedence(*b) : 0;
}

Value binaryExpr(BinaryOp op, const Value& left, const Value& right, const EffectList& extra) {
  const BinaryOpInfo& oi = info(op);
  if (op == BinaryOp::None) throw InternalFault("binaryExpr: no operator");
  if (auto folded = tryFoldBinary(oi.text, left, right)) return std::move(*folded);

  const int p = oi.level;
  // Left-associative default: an operand of the same level stays bare on the left but is wrapped
  // on the right, so a - b - c needs no parentheses and a - (b - c) keeps them.
  int leftMin = p, rightMin = p + 1;
  if (op == BinaryOp::Concat || op == BinaryOp::Pow) {
    // These two group to the right, so the limits swap: a ^ b ^ c is written bare for a ^ (b ^ c),
    // while (a ^ b) ^ c keeps its parentheses.
    leftMin = p + 1;
    rightMin = p;
  } else if (p == kPrecCompare) {
    // Neither side may be a bare comparison, so comparing the result of a == b with c gives (a ==
    // b) == c.
    leftMin = rightMin = kPrecConcat;
  }
  const bool wrapLeft = left.prec < leftMin, wrapRight = right.prec < rightMin;
  std::string text;
  // The 6 covers two spaces and up to four parentheses.
  text.reserve(left.text.size() + right.text.size() + oi.text.size() + 6);
  if (wrapLeft) text += '(';
  text += left.text.view();
  if (wrapLeft) text += ')';
  text += ' ';
  text += oi.text;
  text += ' ';
  if (wrapRight) text += '(';
  text += right.text.view();
  if (wrapRight) text += ')';

  Value v = newValue(std::move(text), p);
  // Effects are listed left operand first, then right, then the extra ones; keep this order when
  // adding a source.
  v.effects = left.effects;
  v.effects.append(right.effects);
  v.effects.append(extra);
  v.regs = left.regs | right.regs;
  LineSpan lines = mergeValueLines({&left, &right});
  v.startLine = lines.start;
  v.endLine = lines.end;
  v.depth = std::max(left.depth, right.depth) + 1;
  // The operand texts are passed without the parentheses added above: for x * (y + 1) the right
  // part is y + 1, which can stand alone after "*=".
  if (isArithmetic(op) && isCompoundTarget(&left)) v.setCompound(op, left.text, right.text);
  return v;
}

Value binaryExpr(std::string_view op, const Value& left, const Value& right, const EffectList& extra) {
  auto b = binaryOpFromText(op);
  if (!b) throw InternalFault("binaryExpr: unknown operator");
  return binaryExpr(*b, left, right, extra);
}

// Turns the first equality outside quotes and brackets into its opposite: t["a == b"] == c becomes
// t["a == b"] ~= c. Ordering comparisons give nothing, since with NaN the negation of a < b is not
// a >= b.
std::optional<std::string> flipEquality(std::string_view text) {
  char quote = 0;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      // Skips the escaped character, so an escaped quote does not end the string.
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
    // The operator is recognised only with a space on both sides, the way binaryExpr writes it,
    // and the four characters must fit in the remaining text.
    if (depth != 0 || c != ' ' || i + 4 > text.size()) continue;
    std::string_view at = text.substr(i, 4);
    if (at == " == " || at == " ~= ") {
      std::string out(text);
      // "==" and "~=" differ only in their first character, so replacing one byte is enough and
      // the length stays the same.
      out[i + 1] = at[1] == '=' ? '~' : '=';
      return out;
    }
  }
  return std::nullopt;
}

Value unaryExpr(UnaryOp op, const Value& operand, const EffectList& extra) {
  const std::string_view opText = operatorText(op);
  if (auto folded = tryFoldUnary(opText, operand)) return std::move(*folded);

  EffectsAndRegs er = mergeValues({&operand}, extra);
  // Negating an equality gives another comparison, so the result keeps comparison precedence
  // instead of unary. When nothing can be flipped, as with a < b, control falls through to the
  // plain "not" form.
  if (op == UnaryOp::Not && operand.prec == kPrecCompare) {
    if (auto flipped = flipEquality(operand.text.view())) {
      Value v = newValue(std::move(*flipped), kPrecCompare);
      v.effects = std::move(er.effects);
      v.regs = er.regs;
      v.startLine = operand.startLine;
      v.endLine = operand.endLine;
      v.depth = operand.depth + 1;
      return v;
    }
  }

  std::string inner = operand.wrap(kPrecUnary);
  // Two minus signs in a row would start a Lua comment, so negating -x must give -(-x).
  if (op == UnaryOp::Neg && !inner.empty() && inner[0] == '-') inner = "(" + inner + ")";
  std::string text = op == UnaryOp::Not ? "not " + inner : std::string(opText) + inner;

  Value v = newValue(std::move(text), kPrecUnary);
  v.effects = std::move(er.effects);
  v.regs = er.regs;
  v.startLine = operand.startLine;
  v.endLine = operand.endLine;
  v.depth = operand.depth + 1;
  // The operand by itself does not carry the extra effects, so it is recorded as the negated value
  // only when there are none.
  if (op == UnaryOp::Not && extra.empty()) {
    v.setNegated(operand);
    v.bareLocal = operand.bareLocal;
  }
  if (operand.firstRegs()) v.setFirstRegs(*operand.firstRegs());
  return v;
}

Value unaryExpr(std::string_view op, const Value& operand, const EffectList& extra) {
  auto u = unaryOpFromText(op);
  if (!u) throw InternalFault("unaryExpr: unknown operator");
  return unaryExpr(*u, operand, extra);
}

// Writes a whole chain as one flat expression instead of nesting binary ones. Folding runs first
// and may leave a single part, which is returned as it is; everything after that works on the
// folded parts, not on the ones passed in.
Value concatExpr(std::span<const Value> parts, const EffectList& extra, const text::ExactLineTags& tags) {
  if (parts.empty()) throw InternalFault("concatExpr: no parts");
  std::vector<Value> folded = foldConcatParts(parts, tags.on());
  if (folded.size() == 1) return std::move(folded.front());

  std::vector<std::string> texts;
  texts.reserve(folded.size());
  std::size_t total = 0;
  int deepest = 0;
  for (const Value& p : folded) {
    texts.push_back(p.wrap(kPrecAdd));
    total += texts.back().size() + 4;
    deepest = std::max(deepest, p.depth);
  }
  std::string text;
  text.reserve(total);
  // Holds the furthest source line reached so far. Taking the maximum after each part keeps a part
  // with an unknown end line from resetting it to 0.
  int line = folded[0].endLine;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0 && tags.on() && line >= 1 && folded[i].startLine > line) {
      text.append("\n    ").append(tags.tag(folded[i].startLine)).append("\n    .. ");
      text += text::indentFollowingLines(texts[i]);
    } else {
      if (i > 0) text += " .. ";
      text += texts[i];
    }
    line = std::max(line, folded[i].endLine);
  }

  Value v = newValue(std::move(text), kPrecConcat);
  EffectsAndRegs er = mergeValues(std::span<const Value>(folded), extra);
  v.effects = std::move(er.effects);
  v.regs = er.regs;
  LineSpan lines = mergeValueLines(std::span<const Value>(folded));
  v.startLine = lines.start;
  v.endLine = lines.end;
  // Counts the chain as if it were nested pairs: three parts whose deepest has depth 2 give 3 - 1
  // + 2 = 4.
  v.depth = static_cast<int>(folded.size()) - 1 + deepest;
  if (isCompoundTarget(&folded[0])) {
    // With two parts the right one stands alone after the compound operator, so its unwrapped text
    // is used.
    if (folded.size() == 2) {
      v.setCompound(BinaryOp::Concat, folded[0].text, folded[1].text);
    } else {
      // With more parts the rest is still a concatenation, so the wrapped texts are joined: x .. a
      // .. b leaves a .. b for the right side. Grouping to the right makes this the same value.
      // The join ignores the line breaks chosen above.
      std::string right;
      for (std::size_t i = 1; i < texts.size(); ++i) {
        if (i > 1) right += " .. ";
        right += texts[i];
      }
      v.setCompound(BinaryOp::Concat, folded[0].text, std::move(right));
    }
  }
  return v;
}

}  // namespace mordwyn::decompiler::expr

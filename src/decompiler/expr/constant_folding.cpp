/*
 * Evaluates operators on literal operands and merges neighbouring string literals, giving back
 * literal Values. Operands are recognised from their text and precedence: the parse and isPure
 * functions turn a Value into a number, string or bool, and the fold functions compute with that.
 * An empty optional means that the expression is left as it is, which happens for operands with
 * effects and for numbers that have no short exact text. Numeric results go through
 * isExactCleanFloat before they are written as text again.
 */
#include "decompiler/expr/constant_folding.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "decompiler/bytecode/literal_text.h"
#include "decompiler/expr/interpolation.h"

namespace mordwyn::decompiler::expr {

// Derives the precedence from the text, so that a later wrap can add parentheses where needed: "1
// / 3" binds like a product, "-5" like a unary operator, and a text that ends in ")" without
// starting with "(" is taken as a call, which may expand to several results.
Value literalValue(std::string text) {
  std::string_view t = text;
  int prec = kPrecAtom;
  bool expands = false;
  if (t.find(" * ") != std::string_view::npos || t.find(" / ") != std::string_view::npos) {
    prec = kPrecMul;
  } else if (t.starts_with('-')) {
    prec = kPrecUnary;
  } else if (t.ends_with(')') && !t.starts_with('(')) {
    prec = kPrecName;
    expands = true;
  }
  Value v = newValue(std::move(text), prec);
  v.expands = expands;
  return v;
}

Value boolLiteralValue(bool b) { return newValue(b ? "true" : "false", kPrecAtom); }

bool isConstantValue(const Value* value) {
  if (value == nullptr || !value->pure()) return false;
  const SharedText& t = value->text;
  // A product counts as constant only when it is written with math.pi; names and calls fall out
  // here by their precedence.
  const bool shape = value->prec == kPrecUnary || value->prec == kPrecAtom ||
                     (value->prec == kPrecMul && t.contains("math.pi"));
  return shape && !t.starts_with("function") && !t.starts_with("{") && !t.starts_with("...");
}

namespace {

// Optional sign, digits with an optional fraction (at least one digit in
// all), optional exponent: the decimal forms numbers are written in.
bool isDecimalNumberText(std::string_view t) {
  // Accepts "5.", ".5" and "-1e-3"; rejects ".", "1e" and "0x10". It also keeps out "inf" and
  // "nan", which from_chars would take.
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == t.size();
}

}  // namespace

std::optional<double> parsePureNumber(const Value* value) {
  if (value == nullptr || !value->pure()) return std::nullopt;
  if (value->prec != kPrecAtom && value->prec != kPrecUnary) return std::nullopt;
  std::string_view t = value->text.view();
  if (t.empty() || t.find("math.pi") != std::string_view::npos || t.find('/') != std::string_view::npos)
    return std::nullopt;
  if (!isDecimalNumberText(t)) return std::nullopt;
  bool negative = false;
  // from_chars does not accept a leading "+", so the sign is taken off here and a minus is applied
  // to the result.
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  double x = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), x, std::chars_format::general);
  // The whole text must be used, and a number too large for a double, such as 1e999, gives no
  // value.
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(x)) return std::nullopt;
  return negative ? -x : x;
}

std::optional<std::string> isPureString(const Value* value) {
  if (value == nullptr || !value->pure() || value->prec != kPrecAtom) return std::nullopt;
  return unquoteLuaBytes(value->text.view());
}

// The optional holds the bool itself, so a caller must tell "no bool" from "false" before reading
// it.
std::optional<bool> isPureBool(const Value& value) {
  if (!value.pure() || value.prec != kPrecAtom) return std::nullopt;
  if (value.text == "true") return true;
  if (value.text == "false") return false;
  return std::nullopt;
}

bool isPureNil(const Value& value) { return value.pure() && value.prec == kPrecAtom && value.text == "nil"; }

bool isExactCleanFloat(double x) {
  if (!std::isfinite(x) || (x == 0 && std::signbit(x))) return false;
  if (x == std::trunc(x) && std::fabs(x) < 1e15) return true;
  // Shortest round-trip text in positional notation; 8 characters at most.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return ec == std::errc() && end - buf <= 8;
}

namespace {

Value nilLiteral() { return newValue("nil", kPrecAtom); }

std::optional<Value> cleanNumber(double x) {
  if (!isExactCleanFloat(x)) return std::nullopt;
  return literalValue(bytecode::numberLiteral(x));
}

std::optional<Value> foldNumbers(std::string_view op, double a, double b) {
  if (op == "+") return cleanNumber(a + b);
  if (op == "-") return cleanNumber(a - b);
  if (op == "*") return cleanNumber(a * b);
  if (op == "/") return b == 0 ? std::nullopt : cleanNumber(a / b);
  // The remainder takes the sign of the divisor, as in Lua: for -7 % 3 the floor of -7 / 3 is -3,
  // and -7 + 9 gives 2.
  if (op == "%") return b == 0 ? std::nullopt : cleanNumber(a - std::floor(a / b) * b);
  if (op == "//") return b == 0 ? std::nullopt : cleanNumber(std::floor(a / b));
  // Larger exponents are left unfolded whatever the base; results within the limit must still pass
  // cleanNumber.
  if (op == "^") return std::fabs(b) > 32 ? std::nullopt : cleanNumber(std::pow(a, b));
  if (op == "==") return boolLiteralValue(a == b);
  if (op == "~=") return boolLiteralValue(a != b);
  if (op == "<") return boolLiteralValue(a < b);
  if (op == "<=") return boolLiteralValue(a <= b);
  if (op == ">") return boolLiteralValue(a > b);
  if (op == ">=") return boolLiteralValue(a >= b);
  return std::nullopt;
}

}  // namespace

std::optional<Value> tryFoldUnary(std::string_view op, const Value& value) {
  if (!value.pure()) return std::nullopt;
  if (op == "#") {
    if (auto s = isPureString(&value)) return literalValue(std::to_string(s->size()));
    return std::nullopt;
  }
  if (op == "-") {
    auto x = parsePureNumber(&value);
    // Zero is left alone because negating it would give minus zero.
    if (!x || *x == 0) return std::nullopt;
    return cleanNumber(-*x);
  }
  if (op == "not") {
    if (auto b = isPureBool(value)) return boolLiteralValue(!*b);
    if (isPureNil(value)) return boolLiteralValue(true);
    // Only nil and false are false in Lua, so any number, 0 included, and any string literal
    // negates to false.
    if (parsePureNumber(&value) || isPureString(&value)) return boolLiteralValue(false);
  }
  return std::nullopt;
}

std::optional<Value> tryFoldBinary(std::string_view op, const Value& left, const Value& right) {
  if (!left.pure() || !right.pure()) return std::nullopt;
  if (auto a = parsePureNumber(&left)) {
    if (auto b = parsePureNumber(&right)) {
      // A numeric result that was refused does not end the search; control goes on to the cases
      // below.
      if (auto folded = foldNumbers(op, *a, *b)) return folded;
    }
  }
  const bool equality = op == "==" || op == "~=";
  if (equality) {
    auto lb = isPureBool(left), rb = isPureBool(right);
    // The result of the comparison is matched against the operator: for true ~= false the values
    // differ and the operator is not "==", so both sides are false and the result is true.
    if (lb && rb) return boolLiteralValue((*lb == *rb) == (op == "=="));
    auto ls = isPureString(&left);
    if (ls) {
      if (auto rs = isPureString(&right)) return boolLiteralValue((*ls == *rs) == (op == "=="));
    }
  }
  if (op == "and") {
    // Both operands are pure, so leaving one out loses no effect. The deciding left operand is a
    // bool or nil; with a number or string on the left nothing is folded.
    if (auto lb = isPureBool(left)) return *lb ? right : boolLiteralValue(false);
    if (isPureNil(left)) return nilLiteral();
  } else if (op == "or") {
    if (auto lb = isPureBool(left)) return *lb ? boolLiteralValue(true) : right;
    if (isPureNil(left)) return right;
  }
  return std::nullopt;
}

// Merges string literals in a concat chain and returns the remaining parts in order. "a" .. "b" ..
// x .. "c" .. "d" becomes "a", "b", x, "cd", since only the parts after x belong to the trailing
// run. With sameLineOnly, literals on different lines stay apart.
std::vector<Value> foldConcatParts(std::span<const Value> parts, bool sameLineOnly) {
  std::vector<Value> out;
  if (parts.size() < 2) {
    out.assign(parts.begin(), parts.end());
    return out;
  }
  out.reserve(parts.size());
  // A chain groups from the right, and a __concat metamethod sees whatever
  // stands right of it already joined; so "a" .. "b" .. x hands "b" alone to
  // x's metamethod. Only the trailing run of string and number literals is
  // joined by the VM without metamethods, and only there may literals merge.
  std::size_t tail = parts.size();
  while (tail > 0 && (isPureString(&parts[tail - 1]) || parsePureNumber(&parts[tail - 1]))) --tail;
  // Bytes of out.back() when it is a string literal.
  std::optional<std::string> lastBytes;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Value& part = parts[i];
    // Parts before the tail and numbers get no bytes, and pushing them clears lastBytes, so
    // nothing is merged across them: "a" .. 1 .. "b" keeps three parts.
    std::optional<std::string> bytes = i >= tail ? isPureString(&part) : std::nullopt;
    if (!out.empty() && lastBytes && bytes && lastBytes->size() + bytes->size() <= kMaxMergedStringBytes &&
        (!sameLineOnly || out.back().startLine == part.startLine)) {
      *lastBytes += *bytes;
      // Read before out.back() is replaced; the merged literal gets this line back so that the
      // next part is still compared with the right one.
      const int line = out.back().startLine;
      out.back() = newValue(bytecode::quoteBytes(*lastBytes), kPrecAtom);
      if (sameLineOnly) out.back().stampLine(line);
      continue;
    }
    out.push_back(part);
    lastBytes = std::move(bytes);
  }
  return out;
}

}  // namespace mordwyn::decompiler::expr

#include "decompiler/naming/expr_text_types.h"

#include <string>
#include <vector>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/naming/expr_text_scan.h"
#include "decompiler/types/roblox_tables.h"

namespace mordwyn::decompiler {
namespace {

InferredType typeOf(TypeKind kind) { return InferredType{kind, false, {}}; }
InferredType anyType() { return typeOf(TypeKind::Any); }

InferredType withOptional(InferredType t, bool optional) {
  t.Optional = optional;
  return t;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A run of bytes accepted by `ok` from i; returns the index after it.
template <class Ok>
std::size_t skipRun(std::string_view t, std::size_t i, Ok&& ok) {
  while (i < t.size() && ok(t[i])) ++i;
  return i;
}

// -?(0x[hex_]+ | 0b[01_]+ | digit[digit_]*(.[digit_]*)?([eE][+-]?[digit_]+)?), the whole text.
bool isNumberLiteral(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  if (i >= t.size()) return false;
  auto digitOrSep = [](char c) { return isDigit(c) || c == '_'; };
  if (t.compare(i, 2, "0x") == 0) {
    const std::size_t end = skipRun(t, i + 2, [](char c) { return isHexDigit(c) || c == '_'; });
    return end > i + 2 && end == t.size();
  }
  if (t.compare(i, 2, "0b") == 0) {
    const std::size_t end = skipRun(t, i + 2, [](char c) { return c == '0' || c == '1' || c == '_'; });
    if (end > i + 2 && end == t.size()) return true;
  }
  if (!isDigit(t[i])) return false;
  i = skipRun(t, i + 1, digitOrSep);
  if (i < t.size() && t[i] == '.') i = skipRun(t, i + 1, digitOrSep);
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t k = i + 1;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
    const std::size_t end = skipRun(t, k, digitOrSep);
    if (end == k) return false;
    i = end;
  }
  return i == t.size();
}

bool isVectorLike(const InferredType& t) {
  return t.Kind == TypeKind::Vector || (t.Kind == TypeKind::Named && (t.Name == "Vector3" || t.Name == "Vector2"));
}

bool isNamed(const InferredType& t) { return t.Kind == TypeKind::Named; }

bool isQuoteByte(char c) { return c == '"' || c == '\'' || c == '`'; }

// Enum.<Name>.<Item>: the enum's type, "Enum.<Name>".
bool enumItemType(std::string_view t, InferredType& out) {
  if (t.size() <= 4 || !t.starts_with("Enum.")) return false;
  const std::size_t second = t.find('.', 5);
  if (second == std::string_view::npos) return false;
  const std::string_view enumName = t.substr(5, second - 5);
  const std::string_view item = t.substr(second + 1);
  if (item.find('.') != std::string_view::npos || !isIdentBytes(enumName) || !isIdentBytes(item)) return false;
  out = InferredType{TypeKind::Named, false, "Enum." + std::string(enumName)};
  return true;
}

class ExprTyper {
 public:
  ExprTyper(std::size_t line, const localTypeLookup& lookup, const ExternalTypeDetector* detector)
      : line_(line), lookup_(lookup), detector_(detector) {}

  InferredType infer(std::string_view text, int depth) {
    if (depth > maxExprTypeDepth) return anyType();
    text = stripOuterParens(trimWhiteSpace(text));
    if (text.empty()) return anyType();
    ++depth;

    if (const auto branches = extractIfExprBranches(text); branches.size() >= 2) {
      InferredType folded;
      for (std::string_view b : branches) folded = joinWithExternalSubtype(folded, infer(b, depth), detector_);
      return folded;
    }
    if (const auto operands = splitTopLevelKeyword(text, "or"); operands.size() >= 2) {
      InferredType running = infer(operands[0], depth);
      for (std::size_t k = 1; k < operands.size(); ++k) {
        const std::string_view operand = trimWhiteSpace(operands[k]);
        running = inferOrFallbackType(running, infer(operand, depth), detector_, operand);
      }
      return running;
    }
    if (const auto operands = splitTopLevelKeyword(text, "and"); operands.size() >= 2) {
      InferredType last = infer(operands.back(), depth);
      if (last.Kind == TypeKind::None || last.Kind == TypeKind::Nil || last.Kind == TypeKind::Any) return last;
      return withOptional(std::move(last), true);
    }
    if (hasTopLevelComparison(text)) return typeOf(TypeKind::Boolean);
    if (hasTopLevelConcat(text)) return typeOf(TypeKind::String);
    if (const arithSplit split = splitTopLevelArith(text); split.found)
      return arithmetic(infer(split.left, depth), split.op, infer(split.right, depth));
    return operand(text, depth);
  }

 private:
  static InferredType arithmetic(const InferredType& l, std::string_view op, const InferredType& r) {
    if (l.Kind == TypeKind::Number && r.Kind == TypeKind::Number) return typeOf(TypeKind::Number);
    if (isVectorLike(l) && r.Kind == l.Kind && r.Name == l.Name) return withOptional(l, false);
    if (isVectorLike(l) && (op == "*" || op == "/") && r.Kind == TypeKind::Number) return withOptional(l, false);
    if (l.Kind == TypeKind::Number && op == "*" && isVectorLike(r)) return withOptional(r, false);
    return anyType();
  }

  InferredType operand(std::string_view text, int depth) {
    if (text.starts_with("not ") || text.starts_with("not(")) return typeOf(TypeKind::Boolean);
    if (text.size() > 1 && text.front() == '#') return typeOf(TypeKind::Number);
    const bool number = isNumberLiteral(text);
    if (text.size() > 1 && text.front() == '-' && !number) {
      InferredType negated = infer(trimWhiteSpace(text.substr(1)), depth);
      if (negated.Kind == TypeKind::Number || isVectorLike(negated)) return withOptional(std::move(negated), false);
      return anyType();
    }
    if (text == "nil") return typeOf(TypeKind::Nil);
    if (text == "true" || text == "false") return typeOf(TypeKind::Boolean);
    if (text.size() >= 2 && isQuoteByte(text.front()) && text.back() == text.front()) return typeOf(TypeKind::String);
    if (number) return typeOf(TypeKind::Number);
    if (text == "{" || (text.front() == '{' && text.back() == '}')) return typeOf(TypeKind::Table);
    if (text.size() > 8 && text.starts_with("function(")) return typeOf(TypeKind::Function);
    if (InferredType item; detector_ != nullptr && enumItemType(text, item)) return item;
    if (isIdentBytes(text)) {
      if (lookup_) {
        if (TypeAnswer local = lookup_(text, line_); local) return std::move(*local);
      }
      if (detector_ != nullptr && detector_->InferGlobalType) {
        if (TypeAnswer global = detector_->InferGlobalType(std::string(text)); global)
          return std::move(*global);
      }
      return anyType();
    }
    if (text.back() == ')') {
      const std::size_t open = matchingOpenParen(text);
      if (open != std::string_view::npos && open != 0) return call(text, open, depth);
    }
    const std::ptrdiff_t dot = lastTopLevelByte(text, '.');
    if (dot > 0 && detector_ != nullptr && detector_->InferFieldType) {
      const std::string_view field = trimWhiteSpace(text.substr(static_cast<std::size_t>(dot) + 1));
      if (isIdentBytes(field)) {
        const InferredType object = infer(text.substr(0, static_cast<std::size_t>(dot)), depth);
        if (object.Kind == TypeKind::Named && !object.Name.empty()) {
          if (TypeAnswer t = detector_->InferFieldType(object, std::string(field)); t) return std::move(*t);
        }
      }
    }
    return anyType();
  }

  InferredType call(std::string_view text, std::size_t open, int depth) {
    const std::string_view callee = trimWhiteSpace(text.substr(0, open));
    const std::vector<std::string> args = extractConstStringArgs(text.substr(open + 1, text.size() - open - 2));
    const std::ptrdiff_t colon = lastTopLevelByte(callee, ':');
    if (colon < 1) {
      if (const InferredType* t = CoreStdlibReturnType(callee)) return *t;
      if (detector_ != nullptr && detector_->InferCallReturn) {
        if (TypeAnswer t = detector_->InferCallReturn(std::string(callee), args); t) return std::move(*t);
      }
      return anyType();
    }
    const std::string_view receiver = trimWhiteSpace(callee.substr(0, static_cast<std::size_t>(colon)));
    const std::string_view method = trimWhiteSpace(callee.substr(static_cast<std::size_t>(colon) + 1));
    if (!isIdentBytes(method) || detector_ == nullptr || !detector_->InferMethodReturn) return anyType();
    const InferredType receiverType = infer(receiver, depth);
    if (TypeAnswer t = detector_->InferMethodReturn(receiverType, std::string(method), args); t)
      return std::move(*t);
    return anyType();
  }

  std::size_t line_;
  const localTypeLookup& lookup_;
  const ExternalTypeDetector* detector_;
};

}  // namespace

InferredType inferSourceExprType(std::string_view text, std::size_t line, const localTypeLookup& lookup,
                                 const ExternalTypeDetector* detector) {
  return ExprTyper(line, lookup, detector).infer(text, 0);
}

InferredType joinWithExternalSubtype(const InferredType& a, const InferredType& b,
                                     const ExternalTypeDetector* detector) {
  if (a.Kind == TypeKind::None) return b;
  if (b.Kind == TypeKind::None) return a;
  if (a.Kind == TypeKind::Any || b.Kind == TypeKind::Any) return anyType();
  if (a.Kind == TypeKind::Nil) return b.Kind == TypeKind::Nil ? b : withOptional(b, true);
  if (b.Kind == TypeKind::Nil) return withOptional(a, true);
  if (isNamed(a) && isNamed(b)) {
    const bool optional = a.Optional || b.Optional;
    if (a.Name == b.Name) return withOptional(a, optional);
    if (detector != nullptr && detector->IsSubtype) {
      if (detector->IsSubtype(a.Name, b.Name)) return withOptional(b, optional);
      if (detector->IsSubtype(b.Name, a.Name)) return withOptional(a, optional);
    }
  }
  return a.Join(b);
}

InferredType inferOrFallbackType(const InferredType& left, const InferredType& right,
                                 const ExternalTypeDetector* detector, std::string_view rightText) {
  if (left.Kind == TypeKind::None || left.Kind == TypeKind::Nil) return right;
  if (isNamed(left) && isNamed(right)) {
    if (left.Name == right.Name) return withOptional(left, right.Optional);
    if (detector != nullptr && detector->IsSubtype && detector->IsSubtype(left.Name, right.Name)) {
      if (rightText.find(":WaitForChild(") != std::string_view::npos ||
          rightText.find(":FindFirstChild(") != std::string_view::npos)
        return withOptional(left, left.Optional || right.Optional);
      return right;
    }
  }
  if (isNamed(left) && right.Kind == TypeKind::Any) return withOptional(left, false);
  return joinWithExternalSubtype(left, right, detector);
}

}  // namespace mordwyn::decompiler

/*
 * Converts inferred types to Luau annotation text and back, and merges two types into one. Text
 * that annotation writes for the unnamed kinds reads back through parseAnnotationType as the same
 * kind. The empty text of None and Any is the exception, since both read as Any. A form added to
 * one of the two functions must therefore be added to the other.
 */
#include "decompiler/types/inferred_type.h"

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"

namespace mordwyn::decompiler::types {

std::string InferredType::annotation() const {
  std::string text;
  switch (kind) {
    case TypeKind::Nil: return "nil";  // nil is never optional
    case TypeKind::Boolean: text = "boolean"; break;
    case TypeKind::Number: text = "number"; break;
    case TypeKind::String: text = "string"; break;
    case TypeKind::Table: text = "{[any]: any}"; break;
    case TypeKind::Function: text = "(...any) -> ...any"; break;
    case TypeKind::Thread: text = "thread"; break;
    case TypeKind::Vector: text = "vector"; break;
    case TypeKind::Named: text = name; break;
    case TypeKind::None:
    case TypeKind::Any:
      return "";
  }
  if (text.empty() || !optional) return text;
  // "?" would bind to the return type of a function type without the parentheses.
  if (kind == TypeKind::Function) return "(" + text + ")?";
  return text + "?";
}

}  // namespace mordwyn::decompiler::types

namespace mordwyn::decompiler::types {
namespace {


}  // namespace

InferredType parseAnnotationType(std::string_view text) {
  text = trimWhiteSpace(text);
  // Tested on the whole text: "any?" is an optional type called any.
  if (text.empty() || text == "any" || text == "unknown") return kindType(TypeKind::Any);
  bool optional = false;
  if (text.ends_with('?')) {
    text.remove_suffix(1);
    optional = true;
    // "(number)?" becomes "number" here. The size test comes first because the text "?" is empty
    // by now and front() needs a character.
    if (text.size() >= 2 && text.front() == '(' && text.back() == ')') text = text.substr(1, text.size() - 2);
  }
  struct Fixed {
    std::string_view text;
    TypeKind kind;
  };
  static constexpr Fixed fixed[] = {
      {"nil", TypeKind::Nil},           {"boolean", TypeKind::Boolean},
      {"number", TypeKind::Number},     {"string", TypeKind::String},
      {"table", TypeKind::Table},       {"{[any]: any}", TypeKind::Table},
      {"(...any) -> ...any", TypeKind::Function}, {"thread", TypeKind::Thread},
      {"vector", TypeKind::Vector},
  };
  for (const Fixed& f : fixed) {
    // "nil?" reads as plain Nil, just as annotation writes nil without a question mark.
    if (text == f.text) return InferredType{f.kind, f.kind != TypeKind::Nil && optional, {}};
  }
  // Only the part after "Enum." is tested, because the dot can't be in an identifier. The stored
  // name keeps the prefix.
  if (text.starts_with("Enum.") ? bytecode::isIdentifier(text.substr(5)) : bytecode::isIdentifier(text))
    return InferredType{TypeKind::Named, optional, std::string(text)};
  return kindType(TypeKind::Any);
}

// The order of the tests matters: None must yield before Any absorbs, and two nils must be caught
// before the lines that set optional. Joining number with nil gives number?, and joining that with
// string gives any, which drops the optional mark.
InferredType InferredType::join(const InferredType& b) const {
  const InferredType& a = *this;
  if (a.kind == TypeKind::None) return b;
  if (b.kind == TypeKind::None) return a;
  if (a.kind == TypeKind::Any || b.kind == TypeKind::Any) return kindType(TypeKind::Any);
  if (a.kind == TypeKind::Nil && b.kind == TypeKind::Nil) return a;
  if (a.kind == TypeKind::Nil) return InferredType{b.kind, true, b.name};
  if (b.kind == TypeKind::Nil) return InferredType{a.kind, true, a.name};
  if (a.kind == b.kind && a.name == b.name) return InferredType{a.kind, a.optional || b.optional, a.name};
  return kindType(TypeKind::Any);
}

}  // namespace mordwyn::decompiler::types

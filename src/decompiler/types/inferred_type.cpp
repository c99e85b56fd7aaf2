#include "decompiler/types/inferred_type.h"

namespace mordwyn::decompiler {

std::string InferredType::Annotation() const {
  std::string text;
  switch (Kind) {
    case TypeKind::Nil: return "nil";  // nil is never optional
    case TypeKind::Boolean: text = "boolean"; break;
    case TypeKind::Number: text = "number"; break;
    case TypeKind::String: text = "string"; break;
    case TypeKind::Table: text = "{[any]: any}"; break;
    case TypeKind::Function: text = "(...any) -> ...any"; break;
    case TypeKind::Thread: text = "thread"; break;
    case TypeKind::Vector: text = "vector"; break;
    case TypeKind::Named: text = Name; break;
    case TypeKind::None:
    case TypeKind::Any:
      return "";
  }
  if (text.empty() || !Optional) return text;
  // "?" would bind to the return type of a function type without the parentheses.
  if (Kind == TypeKind::Function) return "(" + text + ")?";
  return text + "?";
}

}  // namespace mordwyn::decompiler

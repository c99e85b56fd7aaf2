// The type of an expression exactly as emitted source writes it, from
// literals, operators, the builtin library's return types, the caller's own
// table of local types and the type system's detector. Text that no rule
// explains is any.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "decompiler/types/inferred_type.h"
#include "decompiler/types/type_detector.h"

namespace mordwyn::decompiler {

// (name, line index) -> (type, found); found only for types that are
// neither none nor any.
using localTypeLookup = std::function<TypeAnswer(std::string_view name, std::size_t line)>;

// Expressions nested deeper than this (operators, call and field links)
// are any: obfuscated scripts hold very long chains.
inline constexpr int maxExprTypeDepth = 200;

// The small type values the expression rules build.
namespace expr_types {
inline InferredType ofKind(TypeKind kind) { return InferredType{kind, false, {}}; }
inline InferredType any() { return ofKind(TypeKind::Any); }
inline InferredType withOptional(InferredType t, bool optional) {
  t.Optional = optional;
  return t;
}
inline bool isNamed(const InferredType& t) { return t.Kind == TypeKind::Named; }
// A type that says something: neither none nor any.
inline bool known(const InferredType& t) { return t.Kind != TypeKind::None && t.Kind != TypeKind::Any; }
inline bool isVectorLike(const InferredType& t) {
  return t.Kind == TypeKind::Vector || (t.Kind == TypeKind::Named && (t.Name == "Vector3" || t.Name == "Vector2"));
}
}  // namespace expr_types

// detector may be null (no type system).
InferredType inferSourceExprType(std::string_view text, std::size_t line, const localTypeLookup& lookup,
                                 const ExternalTypeDetector* detector);

// Two types that reach one variable; named types meet at the wider class.
InferredType joinWithExternalSubtype(const InferredType& a, const InferredType& b,
                                     const ExternalTypeDetector* detector);

// The type of "left or right".
InferredType inferOrFallbackType(const InferredType& left, const InferredType& right,
                                 const ExternalTypeDetector* detector, std::string_view rightText);

}  // namespace mordwyn::decompiler

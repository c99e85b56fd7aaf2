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

namespace mordwyn::decompiler::naming {

// (name, line index) -> (type, found); found only for types that are
// neither none nor any.
using LocalTypeLookup = std::function<types::TypeAnswer(std::string_view name, std::size_t line)>;

// Expressions nested deeper than this (operators, call and field links)
// are any: obfuscated scripts hold very long chains.
inline constexpr int maxExprTypeDepth = 200;

// The small type values the expression rules build.
namespace expr_types {
inline types::InferredType ofKind(types::TypeKind kind) { return types::InferredType{kind, false, {}}; }
inline types::InferredType any() { return ofKind(types::TypeKind::Any); }
inline types::InferredType withOptional(types::InferredType t, bool optional) {
  t.optional = optional;
  return t;
}
inline bool isNamed(const types::InferredType& t) { return t.kind == types::TypeKind::Named; }
// A type that says something: neither none nor any.
inline bool known(const types::InferredType& t) { return t.kind != types::TypeKind::None && t.kind != types::TypeKind::Any; }
inline bool isVectorLike(const types::InferredType& t) {
  return t.kind == types::TypeKind::Vector || (t.kind == types::TypeKind::Named && (t.name == "Vector3" || t.name == "Vector2"));
}
}  // namespace expr_types

// detector may be null (no type system).
types::InferredType inferSourceExprType(std::string_view text, std::size_t line, const LocalTypeLookup& lookup,
                                 const types::ExternalTypeDetector* detector);

// Two types that reach one variable; named types meet at the wider class.
types::InferredType joinWithExternalSubtype(const types::InferredType& a, const types::InferredType& b,
                                     const types::ExternalTypeDetector* detector);

// The type of "left or right".
types::InferredType inferOrFallbackType(const types::InferredType& left, const types::InferredType& right,
                                 const types::ExternalTypeDetector* detector, std::string_view rightText);

}  // namespace mordwyn::decompiler::naming

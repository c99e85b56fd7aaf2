// The one value every type inference works with, and its annotation text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mordwyn::decompiler::types {

enum class TypeKind : std::uint8_t {
  None = 0,  // nothing known yet
  Nil = 1,
  Boolean = 2,
  Number = 3,
  String = 4,
  Table = 5,
  Function = 6,
  Thread = 7,
  Vector = 8,
  Named = 9,  // a class, datatype, enum or other named type, in Name
  Any = 10,   // unknown, or several types that do not agree
};

struct InferredType {
  TypeKind kind = TypeKind::None;
  bool optional = false;  // the value may also be nil
  std::string name;       // only for TypeKind::Named

  // The Luau annotation text, or "" when the type gives none.
  std::string annotation() const;
  // The least type covering both: none is neutral, any absorbs everything,
  // nil makes the other side optional, and two different kinds or names
  // give any.
  InferredType join(const InferredType& other) const;

  bool operator==(const InferredType&) const = default;
};

// A type of one kind without a name, and a named type (a class, datatype
// or enum).
inline InferredType kindType(TypeKind kind, bool optional = false) { return InferredType{kind, optional, {}}; }
inline InferredType namedType(std::string_view name, bool optional = false) {
  return InferredType{TypeKind::Named, optional, std::string(name)};
}

// The type an annotation text denotes; text outside the forms annotation
// writes (and plain identifiers) reads as any.
InferredType parseAnnotationType(std::string_view text);

}  // namespace mordwyn::decompiler::types

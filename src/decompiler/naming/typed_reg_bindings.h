// The declarations the typed register naming tracks, the assignments it
// records for them and the types inferred for them.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"
#include "decompiler/types/inferred_type.h"
#include "decompiler/types/type_detector.h"

namespace mordwyn::decompiler::naming {

// One recorded assignment of a binding.
struct TypedRegAssign {
  std::size_t line = 0;
  std::string_view rhs;  // trimmed
};

// The texts are views into the document's lines (or the bindings' own
// texts) and hold while those lines are unchanged.
struct TypedRegBinding {
  std::size_t id = 0;
  std::string name;
  std::size_t declLine = 0;
  std::size_t scopeStart = 0;
  std::size_t scopeEnd = 0;
  std::ptrdiff_t indent = 0;  // the declaration's own level: + 4 for parameters and loop variables
  bool bare = false;
  bool isParam = false;
  bool isLocalFunc = false;
  bool shadowOnly = false;  // tracked for lookups only, never renamed
  bool hasUnknownAssign = false;
  std::string_view initExpr;
  types::InferredType fixedType;
  std::vector<TypedRegAssign> assigns;
};

struct TypedRegBindings {
  std::vector<TypedRegBinding> list;  // line order
  std::vector<types::InferredType> types;    // current type per binding id
  // The values no line holds as written ("x op (v)" for "x op= v"); a
  // deque keeps them in place as it grows and when it is moved.
  std::deque<std::string> texts;
};

// Which bindings get inferred types: all, or (for the renaming) none when
// no binding may be renamed; the others keep their fixed types.
enum class TypedBindingTypes { all, whenRenamable };

// Whether the renaming may give the binding a typed name: a declaration
// that bears a generated name (a parameter without an unknown assignment).
bool mayBeRenamed(const TypedRegBinding& b, std::string_view prefix);

// Empty when the lines or the document's prefix are empty or nothing is
// declared.
TypedRegBindings collectTypedRegBindings(const text::LineDocument& document, const types::ExternalTypeDetector* detector,
                                         TypedBindingTypes which = TypedBindingTypes::all);

}  // namespace mordwyn::decompiler::naming

// Types local bindings from their values and later assignments. A value can
// read the types of other bindings, so the bindings are typed round after
// round until no type changes; the rounds are bounded, and a cut-off run
// keeps its last round's types.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "decompiler/naming/expr_text_types.h"

namespace mordwyn::decompiler {

namespace binding_rounds_detail {

inline constexpr int maxRounds = 6;

inline bool known(const InferredType& t) { return t.Kind != TypeKind::None && t.Kind != TypeKind::Any; }

inline bool differs(const InferredType& a, const InferredType& b) {
  return a.Kind != b.Kind || a.Optional != b.Optional || a.Name != b.Name;
}

}  // namespace binding_rounds_detail

// Binding has id (its index in types), name, declLine, bare, initExpr,
// fixedType and assigns; when it also has hasUnknownAssign, such a binding
// is any. find(name, line) is the binding a name on a line refers to, or
// null. With valueSeedsType a declared value types its binding before the
// binding's own assignments are read, so "r5 + (1)" already sees a number.
template <class Binding, class Find>
std::vector<InferredType> inferBindingTypes(const std::vector<Binding>& bindings, Find&& find,
                                            const ExternalTypeDetector* detector, bool valueSeedsType) {
  using binding_rounds_detail::differs;
  using binding_rounds_detail::known;
  std::vector<InferredType> types(bindings.size());
  for (const Binding& b : bindings) types[b.id] = b.fixedType;
  const localTypeLookup typeLookup = [&](std::string_view name, std::size_t line) -> TypeAnswer {
    const Binding* b = find(name, line);
    if (b == nullptr || !known(types[b->id])) return {};
    return {types[b->id], true};
  };
  for (int round = 0; round < binding_rounds_detail::maxRounds; ++round) {
    bool changed = false;
    for (const Binding& b : bindings) {
      if (b.fixedType.Kind != TypeKind::None) continue;
      if constexpr (requires { b.hasUnknownAssign; }) {
        if (b.hasUnknownAssign) {
          const InferredType any{TypeKind::Any, false, {}};
          if (types[b.id] != any) {
            types[b.id] = any;
            changed = true;
          }
          continue;
        }
      }
      InferredType type;
      if (b.bare) {
        type.Kind = TypeKind::Nil;
      } else if (!b.initExpr.empty()) {
        type = inferSourceExprType(b.initExpr, b.declLine, typeLookup, detector);
        if (valueSeedsType && types[b.id].Kind == TypeKind::None && known(type)) types[b.id] = type;
      }
      for (const auto& a : b.assigns) {
        if (a.rhs == b.name) continue;
        type = joinWithExternalSubtype(type, inferSourceExprType(a.rhs, a.line, typeLookup, detector), detector);
      }
      if (differs(type, types[b.id])) {
        types[b.id] = std::move(type);
        changed = true;
      }
    }
    if (!changed) break;
  }
  return types;
}

}  // namespace mordwyn::decompiler

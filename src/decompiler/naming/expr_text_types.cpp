#include "decompiler/naming/expr_text_types.h"

#include <string>
#include <vector>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/naming/expr_type_plan.h"

namespace mordwyn::decompiler {

using expr_types::any;
using expr_types::isNamed;
using expr_types::withOptional;

InferredType inferSourceExprType(std::string_view text, std::size_t line, const localTypeLookup& lookup,
                                 const ExternalTypeDetector* detector) {
  ExprTypePlans plans(detector);
  return plans.evaluate(plans.plan(text), line, lookup);
}

InferredType joinWithExternalSubtype(const InferredType& a, const InferredType& b,
                                     const ExternalTypeDetector* detector) {
  if (a.Kind == TypeKind::None) return b;
  if (b.Kind == TypeKind::None) return a;
  if (a.Kind == TypeKind::Any || b.Kind == TypeKind::Any) return any();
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

/*
 * Types an expression text by compiling it to a plan and evaluating that plan once, and holds the
 * two rules by which evaluation merges types. The join treats both sides alike, whereas the rule
 * for "or" depends on which side comes first.
 */
#include "decompiler/naming/expr_text_types.h"

#include <string>
#include <vector>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/naming/expr_type_plan.h"

namespace mordwyn::decompiler::naming {

using expr_types::any;
using expr_types::isNamed;
using expr_types::withOptional;

types::InferredType inferSourceExprType(std::string_view text, std::size_t line, const LocalTypeLookup& lookup,
                                 const types::ExternalTypeDetector* detector) {
  // The plans live for this call only, so nothing is reused between calls.
  ExprTypePlans plans(detector);
  return plans.evaluate(plans.plan(text), line, lookup);
}

types::InferredType joinWithExternalSubtype(const types::InferredType& a, const types::InferredType& b,
                                     const types::ExternalTypeDetector* detector) {
  // None adds nothing, so the other side is returned unchanged.
  if (a.kind == types::TypeKind::None) return b;
  if (b.kind == types::TypeKind::None) return a;
  if (a.kind == types::TypeKind::Any || b.kind == types::TypeKind::Any) return any();
  if (a.kind == types::TypeKind::Nil) return b.kind == types::TypeKind::Nil ? b : withOptional(b, true);
  if (b.kind == types::TypeKind::Nil) return withOptional(a, true);
  if (isNamed(a) && isNamed(b)) {
    const bool optional = a.optional || b.optional;
    if (a.name == b.name) return withOptional(a, optional);
    if (detector != nullptr && detector->isSubtype) {
      // If a is a subtype of b, b covers both values and is kept; optional survives from either
      // side.
      if (detector->isSubtype(a.name, b.name)) return withOptional(b, optional);
      if (detector->isSubtype(b.name, a.name)) return withOptional(a, optional);
    }
  }
  return a.join(b);
}

types::InferredType inferOrFallbackType(const types::InferredType& left, const types::InferredType& right,
                                 const types::ExternalTypeDetector* detector, std::string_view rightText) {
  if (left.kind == types::TypeKind::None || left.kind == types::TypeKind::Nil) return right;
  if (isNamed(left) && isNamed(right)) {
    // A nil on the left is replaced by the right operand, so only the right side can leave the
    // result optional.
    if (left.name == right.name) return withOptional(left, right.optional);
    if (detector != nullptr && detector->isSubtype && detector->isSubtype(left.name, right.name)) {
      // For these two lookups the narrower left type is kept instead of the wider type on the
      // right.
      if (rightText.find(":WaitForChild(") != std::string_view::npos ||
          rightText.find(":FindFirstChild(") != std::string_view::npos)
        return withOptional(left, left.optional || right.optional);
      return right;
    }
  }
  if (isNamed(left) && right.kind == types::TypeKind::Any) return withOptional(left, false);
  return joinWithExternalSubtype(left, right, detector);
}

}  // namespace mordwyn::decompiler::naming

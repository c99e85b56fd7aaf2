#include "decompiler/structure/value_pick.h"

#include <algorithm>
#include <utility>

#include "decompiler/expr/constant_folding.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::structure {

bool ValueCandidate::hasNode(int pc) const { return std::binary_search(nodes.begin(), nodes.end(), pc); }

bool targetExists(const ValueCandidate& region) {
  if (region.existingTarget) return true;
  if (region.namedIn == nullptr || region.namedLines == 0 || region.targetName.empty()) return false;
  if (!region.nameUsed) {
    const std::size_t n = std::min(region.namedLines, region.namedIn->size());
    const text::Lines before(region.namedIn->begin(), region.namedIn->begin() + static_cast<std::ptrdiff_t>(n));
    text::TextSet names;
    names.insert(region.targetName);
    region.nameUsed = !text::mentions(before, names).empty();
  }
  return *region.nameUsed;
}

bool isSeedLiteral(const expr::Value* v) {
  if (v == nullptr || !v->effects.empty() || v->hasTable()) return false;
  return v->text.view() == "true" || v->text.view() == "false";
}

bool truthyValue(const expr::Value& v) {
  if (v.hasTable() || v.closure || v.text.view().starts_with("function(")) return true;
  if (!expr::isConstantValue(&v)) return false;
  const std::string_view t = v.text.view();
  return t != "nil" && t != "false" && t != "true";
}

Pick plainPick(expr::Value v, bool truthy) {
  Pick p;
  p.value = std::move(v);
  p.truthy = truthy;
  return p;
}

}  // namespace mordwyn::decompiler::structure

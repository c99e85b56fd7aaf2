#include "decompiler/structure/value_pick.h"

#include <algorithm>
#include <utility>

#include "decompiler/expr/constant_folding.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler {

bool valueCandidate::hasNode(int pc) const { return std::binary_search(nodes.begin(), nodes.end(), pc); }

bool targetExists(const valueCandidate& region) {
  if (region.existingTarget) return true;
  if (region.namedIn == nullptr || region.namedLines == 0 || region.targetName.empty()) return false;
  if (!region.nameUsed) {
    const std::size_t n = std::min(region.namedLines, region.namedIn->size());
    const Lines before(region.namedIn->begin(), region.namedIn->begin() + static_cast<std::ptrdiff_t>(n));
    TextSet names;
    names.insert(region.targetName);
    region.nameUsed = !mentions(before, names).empty();
  }
  return *region.nameUsed;
}

bool isSeedLiteral(const Value* v) {
  if (v == nullptr || !v->Effects.empty() || v->hasTable()) return false;
  return v->Text.view() == "true" || v->Text.view() == "false";
}

bool truthyValue(const Value& v) {
  if (v.hasTable() || v.Closure || v.Text.view().starts_with("function(")) return true;
  if (!isConstantValue(&v)) return false;
  const std::string_view t = v.Text.view();
  return t != "nil" && t != "false" && t != "true";
}

pick plainPick(Value v, bool truthy) {
  pick p;
  p.value = std::move(v);
  p.truthy = truthy;
  return p;
}

}  // namespace mordwyn::decompiler

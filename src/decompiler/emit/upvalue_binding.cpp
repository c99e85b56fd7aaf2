/*
 * Compares and hashes binding lists under one rule: order matters, and protoIdx counts only when
 * hasProto is set. Lists that sameBindings accepts must hash alike, so a field added to one
 * function's test has to be weighed in the other.
 */
#include "decompiler/emit/upvalue_binding.h"

#include <functional>

namespace mordwyn::decompiler {

bool sameBindings(const std::vector<upvalueBinding>& a, const std::vector<upvalueBinding>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const upvalueBinding& x = a[i];
    const upvalueBinding& y = b[i];
    if (x.name != y.name || x.kind != y.kind || x.hasProto != y.hasProto) return false;
    if (x.hasProto && x.protoIdx != y.protoIdx) return false;
  }
  return true;
}

std::size_t hashBindings(const std::vector<upvalueBinding>& bindings) {
  std::size_t h = bindings.size();
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  for (const upvalueBinding& b : bindings) {
    mix(std::hash<std::string>{}(b.name));
    mix(std::hash<std::string>{}(b.kind));
    // The shift by one keeps prototype 0, mixed as 1, apart from no prototype, mixed as 0.
    mix(b.hasProto ? static_cast<std::size_t>(b.protoIdx) + 1 : 0);
  }
  return h;
}

}  // namespace mordwyn::decompiler

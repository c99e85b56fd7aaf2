/*
 * Equality and hash of binding lists cover the same things, length, order, name, kind and
 * prototype, so equal lists hash alike.
 */
#include "decompiler/function/upvalue_binding.h"

#include <functional>

namespace mordwyn::decompiler::function {

bool sameBindings(const std::vector<UpvalueBinding>& a, const std::vector<UpvalueBinding>& b) { return a == b; }

std::size_t hashBindings(const std::vector<UpvalueBinding>& bindings) {
  std::size_t h = bindings.size();
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  for (const UpvalueBinding& b : bindings) {
    mix(std::hash<std::string>{}(b.name));
    mix(static_cast<std::size_t>(b.kind));
    // Adding 1 keeps prototype 0 (mixed as 1) apart from no prototype (mixed as 0).
    mix(b.proto ? static_cast<std::size_t>(*b.proto) + 1 : 0);
  }
  return h;
}

}  // namespace mordwyn::decompiler::function

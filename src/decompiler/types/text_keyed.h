// Hash maps and sets keyed by text that are looked up with a string_view,
// so that a lookup never builds a std::string.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace mordwyn::decompiler::types {

struct TextKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

template <class Value>
using TextKeyedMap = std::unordered_map<std::string, Value, TextKeyHash, std::equal_to<>>;
using TextKeySet = std::unordered_set<std::string, TextKeyHash, std::equal_to<>>;

}  // namespace mordwyn::decompiler::types

// How a function reaches one of its upvalues, and the list of them that is
// part of the emission driver's memo key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mordwyn::decompiler::function {

// The kind of an upvalue binding.
//   box       the upvalue is a one-element table, read and written as name[1]
//   shared    a local of the parent captured by reference, used by its name
//   value     a copy or a lexical capture, used by its name
//   constant  name is the Luau text of a constant, used as a literal ("const")
enum class UpvalueKind : std::uint8_t { box, shared, value, constant };

// How a function reaches one of its upvalues.
struct UpvalueBinding {
  std::string name;
  UpvalueKind kind = UpvalueKind::box;
  // The prototype of the closure the upvalue holds, when it is known.
  std::optional<int> proto;
  bool operator==(const UpvalueBinding&) const = default;

  // The text that reads the upvalue: name, with "[1]" after a box.
  std::string readText() const { return kind == UpvalueKind::box ? name + "[1]" : name; }
};

// Two lists bind alike when every binding has the same name, kind and
// prototype.
bool sameBindings(const std::vector<UpvalueBinding>& a, const std::vector<UpvalueBinding>& b);
std::size_t hashBindings(const std::vector<UpvalueBinding>& bindings);

}  // namespace mordwyn::decompiler::function

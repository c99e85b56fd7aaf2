// How a function reaches one of its upvalues, and the list of them that is
// part of the emission driver's memo key.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mordwyn::decompiler {

// How a function reaches one of its upvalues.
//   "box"     the upvalue is a one-element table, read and written as name[1]
//   "shared"  a local of the parent captured by reference, used by its name
//   "value"   a copy or a lexical capture, used by its name
//   "const"   name is the Luau text of a constant, used as a literal
struct upvalueBinding {
  std::string name;
  std::string kind;
  bool hasProto = false;  // the upvalue holds a closure of prototype protoIdx
  int protoIdx = 0;
  bool operator==(const upvalueBinding&) const = default;
};

// Two lists bind alike when every binding has the same name, kind and, where
// it names a prototype, the same one (protoIdx without hasProto is noise).
bool sameBindings(const std::vector<upvalueBinding>& a, const std::vector<upvalueBinding>& b);
std::size_t hashBindings(const std::vector<upvalueBinding>& bindings);

}  // namespace mordwyn::decompiler

// What a function learnt while it was emitted about the values it stored into
// register locals: the debug names that nested-mode renaming gives them.
#pragma once

#include <string>
#include <vector>

namespace mordwyn::decompiler {

struct closureDebugHint {
  std::string reg;   // the register name the value was stored into
  std::string name;  // the debug name; may be empty
  bool native = false;  // the closure carries the native attribute
  bool isFunc = false;  // the value is a function
  bool operator==(const closureDebugHint&) const = default;
};

using ClosureDebugHints = std::vector<closureDebugHint>;

}  // namespace mordwyn::decompiler

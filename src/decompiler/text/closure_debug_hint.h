// The local whose current text is `reg` holds a value whose source name is
// `name`: a function (isFunc), possibly a native one. Function emission hands
// these to the local renaming when it assembles a function's text.
#pragma once

#include <string>
#include <vector>

namespace mordwyn::decompiler::text {

struct ClosureDebugHint {
  std::string reg;   // the register name the value was stored into
  std::string name;  // the debug name; may be empty
  bool native = false;  // the closure carries the native attribute
  bool isFunc = false;  // the value is a function
  bool operator==(const ClosureDebugHint&) const = default;
};

using ClosureDebugHints = std::vector<ClosureDebugHint>;

}  // namespace mordwyn::decompiler::text

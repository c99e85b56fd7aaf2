// readDebugInfo: local-variable ranges and upvalue names of a prototype.
// Never fails; a malformed part is dropped and the reader stays where reading stopped.
#pragma once

#include <string>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/reader.h"

namespace mordwyn::decompiler {

struct DebugInfo {
  std::vector<LocVar> LocVars;
  std::vector<std::string> UpvalueNames;
};

DebugInfo readDebugInfo(Reader& r, const StringTable& strings);

}  // namespace mordwyn::decompiler

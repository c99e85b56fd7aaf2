// readDebugInfo: local-variable ranges and upvalue names of a prototype.
// Never fails; a malformed part is dropped and the reader stays where reading stopped.
#pragma once

#include <string>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/reader.h"

namespace mordwyn::decompiler::bytecode {

struct DebugInfo {
  std::vector<LocVar> locVars;
  std::vector<std::string> upvalueNames;
};

DebugInfo readDebugInfo(Reader& r, const StringTable& strings);

}  // namespace mordwyn::decompiler::bytecode

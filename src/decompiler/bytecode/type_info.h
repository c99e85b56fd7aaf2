// The type-information blob of a prototype and the Luau type bytes in it.
// Malformed type information never fails: it gives shorter or empty lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decompiler/bytecode/bytecode.h"

namespace mordwyn::decompiler {

// The Luau type text of one type byte (bit 7: optional), or empty text when
// the byte names no type written in source.
std::string decodeLuauType(std::uint8_t type, const std::optional<UserdataTypeMap>& userdataTypes);

struct TypeInfoLists {
  std::vector<std::string> ParamTypes;
  std::vector<std::string> UpvalTypes;
  std::vector<LocalTypeInfo> LocalTypes;
};

TypeInfoLists parseTypeInfo(std::string_view typeInfo, int parameters,
                            const std::optional<UserdataTypeMap>& userdataTypes);

}  // namespace mordwyn::decompiler

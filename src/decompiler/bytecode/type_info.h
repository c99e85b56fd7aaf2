// The type-information blob of a prototype and the Luau type bytes in it.
// Malformed type information never fails: it gives shorter or empty lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decompiler/bytecode/bytecode.h"

namespace mordwyn::decompiler::bytecode {

// Luau's type bytes: the low seven bits name the type, bit 7 marks it
// optional. Bytes 64 to 95 are the tagged userdata types the container names.
enum class LuauType : std::uint8_t {
  Nil = 0,
  Boolean = 1,
  Number = 2,
  String = 3,
  Table = 4,
  Function = 5,
  Thread = 6,
  Userdata = 7,  // an untagged host type
  Vector = 8,
  Buffer = 9,
  TaggedUserdataFirst = 64,
  TaggedUserdataLast = 95,
};
inline constexpr std::uint8_t luauTypeOptionalBit = 0x80;

// The type a type byte names, without its optional bit.
inline LuauType luauTypeBase(std::uint8_t type) { return static_cast<LuauType>(type & ~luauTypeOptionalBit); }

// The Luau type text of one type byte (bit 7: optional), or empty text when
// the byte names no type written in source.
std::string decodeLuauType(std::uint8_t type, const std::optional<UserdataTypeMap>& userdataTypes);

struct TypeInfoLists {
  std::vector<std::string> paramTypes;
  std::vector<std::string> upvalTypes;
  std::vector<LocalTypeInfo> localTypes;
};

TypeInfoLists parseTypeInfo(std::string_view typeInfo, int parameters,
                            const std::optional<UserdataTypeMap>& userdataTypes);

// The type bytes of the parameters in the function type of a type-information
// blob, at most `parameterCount` of them (fewer when the function type lists
// or holds fewer); empty for a blob that is empty, truncated or holds no
// function type.
std::vector<std::uint8_t> rawParamTypeTags(std::string_view typeInfo, int parameterCount);

}  // namespace mordwyn::decompiler::bytecode

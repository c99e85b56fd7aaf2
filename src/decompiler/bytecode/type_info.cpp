/*
 * Turns the type bytes of a prototype into Luau type text. `parseTypeInfo` reads three lengths,
 * then the function type, the upvalue bytes and the local records in that order, passing each type
 * byte to `decodeLuauType`, which strips the optional bit and asks `baseTypeText` for the name.
 * Empty text means that there is no type to write, and the callers either keep it as a placeholder
 * or drop the entry. `rawParamTypeTags` walks the same header but gives the parameter bytes
 * undecoded.
 */
#include "decompiler/bytecode/type_info.h"
#include "decompiler/bytecode/reserve_cap.h"

#include <algorithm>

#include "decompiler/bytecode/identifier.h"
#include "decompiler/bytecode/reader.h"

namespace mordwyn::decompiler::bytecode {

namespace {

std::string baseTypeText(LuauType base, const std::optional<UserdataTypeMap>& userdataTypes) {
  switch (base) {
    case LuauType::Nil: return "nil";
    case LuauType::Boolean: return "boolean";
    case LuauType::Number: return "number";
    case LuauType::String: return "string";
    case LuauType::Table: return "{[any]: any}";
    case LuauType::Function: return "(...any) -> ...any";
    case LuauType::Thread: return "thread";
    case LuauType::Vector: return "vector";
    case LuauType::Buffer: return "buffer";
    default: break;
  }
  if (base >= LuauType::TaggedUserdataFirst && base <= LuauType::TaggedUserdataLast && userdataTypes) {
    // The container numbers its userdata types from 1.
    const int first = static_cast<int>(LuauType::TaggedUserdataFirst);
    // Byte 64 becomes tag 1 and byte 66 tag 3. A name that is no identifier could not stand in a
    // type annotation, so it falls through to empty text.
    const auto tag = static_cast<std::uint8_t>(static_cast<int>(base) - first + 1);
    const auto it = userdataTypes->find(tag);
    if (it != userdataTypes->end() && isIdentifier(it->second)) return it->second;
  }
  return {};
}

// The parameter type bytes of a function type: its tag, the count it lists,
// then one byte per parameter.
std::vector<std::uint8_t> functionParamTags(std::string_view functionType, int parameters) {
  if (functionType.size() < 2 || parameters <= 0 ||
      static_cast<std::uint8_t>(functionType[0]) != static_cast<std::uint8_t>(LuauType::Function))
    return {};
  const std::size_t listed = static_cast<unsigned char>(functionType[1]);
  // The smallest of three bounds wins: bytes 5, 3, 2, 3 with four parameters list 3 types but hold
  // only 2, so 2 come back. The size check above keeps the subtraction from wrapping.
  const std::size_t n = std::min({static_cast<std::size_t>(parameters), listed, functionType.size() - 2});
  std::vector<std::uint8_t> tags(n);
  for (std::size_t i = 0; i < n; ++i) tags[i] = static_cast<std::uint8_t>(functionType[i + 2]);
  return tags;
}

}  // namespace

std::string decodeLuauType(std::uint8_t type, const std::optional<UserdataTypeMap>& userdataTypes) {
  const LuauType base = luauTypeBase(type);
  std::string text = baseTypeText(base, userdataTypes);
  // Nil already covers the optional case and stays bare, while 0x82 gives "number?".
  if (text.empty() || base == LuauType::Nil || (type & luauTypeOptionalBit) == 0) return text;
  // Without the parentheses the question mark would bind to the function's return type.
  if (base == LuauType::Function) return "(" + text + ")?";
  return text + "?";
}

TypeInfoLists parseTypeInfo(std::string_view typeInfo, int parameters,
                            const std::optional<UserdataTypeMap>& userdataTypes) {
  TypeInfoLists out;
  if (typeInfo.empty()) return out;
  Reader r(typeInfo);
  const auto functionLength = r.varint();
  if (!functionLength.ok()) return out;
  const auto upvalueCount = r.varint();
  if (!upvalueCount.ok()) return out;
  const auto localCount = r.varint();
  if (!localCount.ok()) return out;

  if (*functionLength > 0) {
    const auto fn = r.read(*functionLength);
    // A part that can't be read in full ends the parse, since the next part's start is then
    // unknown; lists filled so far are kept.
    if (!fn.ok()) return out;
    const std::vector<std::uint8_t> tags = functionParamTags(*fn, parameters);
    if (!tags.empty()) {
      // One slot per parameter, so that index j stays the parameter's position; slots without a
      // known type hold empty text. If no slot gets text, the list itself stays empty.
      std::vector<std::string> types(static_cast<std::size_t>(parameters));
      bool any = false;
      for (std::size_t j = 0; j < tags.size(); ++j) {
        std::string text = decodeLuauType(tags[j], userdataTypes);
        if (text.empty()) continue;
        types[j] = std::move(text);
        any = true;
      }
      if (any) out.paramTypes = std::move(types);
    }
  }

  if (*upvalueCount > 0) {
    const auto bytes = r.read(*upvalueCount);
    if (!bytes.ok()) return out;
    std::vector<std::string> types;
    types.reserve(bytes->size());
    bool any = false;
    for (const char c : *bytes) {
      // Untyped upvalues are pushed as empty text too, which keeps each index equal to the
      // upvalue's number.
      types.push_back(decodeLuauType(static_cast<std::uint8_t>(c), userdataTypes));
      any = any || !types.back().empty();
    }
    if (any) out.upvalTypes = std::move(types);
  }

  out.localTypes.reserve(std::min(static_cast<std::size_t>(*localCount), kReserveCap));
  // The count isn't checked against the remaining bytes beforehand; the first record that can't be
  // read in full ends the loop.
  for (std::int64_t i = 0; i < *localCount; ++i) {
    // All four parts are attempted before the record is judged.
    const auto type = r.byte();
    const auto reg = r.byte();
    const auto start = r.varint();
    const auto end = r.varint();
    if (!type.ok() || !reg.ok() || !start.ok() || !end.ok()) break;
    std::string text = decodeLuauType(*type, userdataTypes);
    if (text.empty()) continue;
    out.localTypes.push_back(LocalTypeInfo{std::move(text), *reg, *start, *end});
  }
  return out;
}

std::vector<std::uint8_t> rawParamTypeTags(std::string_view typeInfo, int parameterCount) {
  if (typeInfo.empty() || parameterCount <= 0) return {};
  Reader r(typeInfo);
  const auto size = r.varint();
  if (!size.ok() || *size <= 1) return {};
  // The upvalue and local lengths stand between the first length and the function type, so they
  // must be consumed even though their values aren't used here.
  if (!r.varint().ok() || !r.varint().ok()) return {};
  const auto type = r.read(*size);
  if (!type.ok()) return {};
  return functionParamTags(*type, parameterCount);
}

}  // namespace mordwyn::decompiler::bytecode

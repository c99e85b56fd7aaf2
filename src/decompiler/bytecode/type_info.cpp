#include "decompiler/bytecode/type_info.h"
#include "decompiler/bytecode/reserve_cap.h"

#include <algorithm>

#include "decompiler/bytecode/identifier.h"
#include "decompiler/bytecode/reader.h"

namespace mordwyn::decompiler {

namespace {

constexpr std::uint8_t kOptionalBit = 0x80;
constexpr std::uint8_t kFunctionType = 5;
constexpr std::uint8_t kUserdataFirst = 64;
constexpr std::uint8_t kUserdataLast = 95;

std::string baseTypeText(std::uint8_t base, const std::optional<UserdataTypeMap>& userdataTypes) {
  switch (base) {
    case 0: return "nil";
    case 1: return "boolean";
    case 2: return "number";
    case 3: return "string";
    case 4: return "{[any]: any}";
    case 5: return "(...any) -> ...any";
    case 6: return "thread";
    case 8: return "vector";
    case 9: return "buffer";
    default: break;
  }
  if (base >= kUserdataFirst && base <= kUserdataLast && userdataTypes) {
    const auto it = userdataTypes->find(static_cast<std::uint8_t>(base - (kUserdataFirst - 1)));
    if (it != userdataTypes->end() && isIdentifier(it->second)) return it->second;
  }
  return {};
}

}  // namespace

std::string decodeLuauType(std::uint8_t type, const std::optional<UserdataTypeMap>& userdataTypes) {
  const auto base = static_cast<std::uint8_t>(type & ~kOptionalBit);
  std::string text = baseTypeText(base, userdataTypes);
  if (text.empty() || base == 0 || (type & kOptionalBit) == 0) return text;
  if (base == kFunctionType) return "(" + text + ")?";
  return text + "?";
}

TypeInfoLists parseTypeInfo(std::string_view typeInfo, int parameters,
                            const std::optional<UserdataTypeMap>& userdataTypes) {
  TypeInfoLists out;
  if (typeInfo.empty()) return out;
  Reader r(typeInfo);
  const auto functionLength = r.Varint();
  if (!functionLength.ok()) return out;
  const auto upvalueCount = r.Varint();
  if (!upvalueCount.ok()) return out;
  const auto localCount = r.Varint();
  if (!localCount.ok()) return out;

  if (*functionLength > 0) {
    const auto fn = r.Read(*functionLength);
    if (!fn.ok()) return out;
    const std::string_view f = *fn;
    if (f.size() >= 2 && static_cast<std::uint8_t>(f[0]) == kFunctionType && parameters > 0) {
      std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(parameters),
                                            static_cast<unsigned char>(f[1]));
      n = std::min(n, f.size() - 2);
      if (n > 0) {
        std::vector<std::string> types(static_cast<std::size_t>(parameters));
        bool any = false;
        for (std::size_t j = 0; j < n; ++j) {
          std::string text = decodeLuauType(static_cast<std::uint8_t>(f[j + 2]), userdataTypes);
          if (text.empty()) continue;
          types[j] = std::move(text);
          any = true;
        }
        if (any) out.ParamTypes = std::move(types);
      }
    }
  }

  if (*upvalueCount > 0) {
    const auto bytes = r.Read(*upvalueCount);
    if (!bytes.ok()) return out;
    std::vector<std::string> types;
    types.reserve(bytes->size());
    bool any = false;
    for (const char c : *bytes) {
      types.push_back(decodeLuauType(static_cast<std::uint8_t>(c), userdataTypes));
      any = any || !types.back().empty();
    }
    if (any) out.UpvalTypes = std::move(types);
  }

  out.LocalTypes.reserve(std::min(static_cast<std::size_t>(*localCount), kReserveCap));
  for (std::int64_t i = 0; i < *localCount; ++i) {
    // All four parts are attempted before the record is judged.
    const auto type = r.Byte();
    const auto reg = r.Byte();
    const auto start = r.Varint();
    const auto end = r.Varint();
    if (!type.ok() || !reg.ok() || !start.ok() || !end.ok()) break;
    std::string text = decodeLuauType(*type, userdataTypes);
    if (text.empty()) continue;
    out.LocalTypes.push_back(LocalTypeInfo{std::move(text), *reg, *start, *end});
  }
  return out;
}

}  // namespace mordwyn::decompiler

#include "decompiler/bytecode/debug_info.h"
#include "decompiler/bytecode/reserve_cap.h"

#include <algorithm>

namespace mordwyn::decompiler {

namespace {


std::string nameAt(const StringTable& strings, std::int64_t index) {
  if (index < 1 || static_cast<std::uint64_t>(index) > strings.size()) return {};
  return std::string(strings[static_cast<std::size_t>(index - 1)]);
}

}  // namespace

DebugInfo readDebugInfo(Reader& r, const StringTable& strings) {
  DebugInfo out;
  const auto present = r.Byte();
  if (!present.ok() || *present == 0) return out;

  const auto localCount = r.Count(4);
  if (!localCount.ok()) return out;
  out.LocVars.reserve(std::min(*localCount, kReserveCap));
  for (std::size_t i = 0; i < *localCount; ++i) {
    // All four parts are attempted before the record is judged.
    const auto name = r.Varint();
    const auto start = r.Varint();
    const auto end = r.Varint();
    const auto reg = r.Byte();
    if (!name.ok() || !start.ok() || !end.ok() || !reg.ok()) return DebugInfo{};
    out.LocVars.push_back(LocVar{nameAt(strings, *name), *start, *end, *reg});
  }

  const auto upvalueCount = r.Count(1);
  if (!upvalueCount.ok()) return out;
  out.UpvalueNames.reserve(std::min(*upvalueCount, kReserveCap));
  for (std::size_t i = 0; i < *upvalueCount; ++i) {
    const auto name = r.Varint();
    if (!name.ok()) {
      out.UpvalueNames.clear();
      return out;
    }
    out.UpvalueNames.push_back(nameAt(strings, *name));
  }
  return out;
}

}  // namespace mordwyn::decompiler

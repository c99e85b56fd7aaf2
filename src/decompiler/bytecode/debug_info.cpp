/*
 * Reads the optional debug block in a fixed order: a presence byte, the local records, then the
 * upvalue names, with strings looked up by index from 1. Each read is checked by hand instead of
 * being passed on as an error, so a failure ends the work with the parts still kept.
 */
#include "decompiler/bytecode/debug_info.h"
#include "decompiler/bytecode/reserve_cap.h"

#include <algorithm>

namespace mordwyn::decompiler::bytecode {

namespace {


std::string nameAt(const StringTable& strings, std::int64_t index) {
  if (index < 1 || static_cast<std::uint64_t>(index) > strings.size()) return {};
  return std::string(strings[static_cast<std::size_t>(index - 1)]);
}

}  // namespace

DebugInfo readDebugInfo(Reader& r, const StringTable& strings) {
  DebugInfo out;
  const auto present = r.byte();
  if (!present.ok() || *present == 0) return out;

  const auto localCount = r.count(4);
  if (!localCount.ok()) return out;
  out.locVars.reserve(std::min(*localCount, kReserveCap));
  for (std::size_t i = 0; i < *localCount; ++i) {
    // All four parts are attempted before the record is judged.
    const auto name = r.varint();
    const auto start = r.varint();
    const auto end = r.varint();
    const auto reg = r.byte();
    // One broken record discards the earlier locals too, and the upvalue names are not read.
    if (!name.ok() || !start.ok() || !end.ok() || !reg.ok()) return DebugInfo{};
    out.locVars.push_back(LocVar{nameAt(strings, *name), *start, *end, *reg});
  }

  const auto upvalueCount = r.count(1);
  if (!upvalueCount.ok()) return out;
  out.upvalueNames.reserve(std::min(*upvalueCount, kReserveCap));
  for (std::size_t i = 0; i < *upvalueCount; ++i) {
    const auto name = r.varint();
    if (!name.ok()) {
      // The locals are complete here, so only the partial name list is dropped.
      out.upvalueNames.clear();
      return out;
    }
    out.upvalueNames.push_back(nameAt(strings, *name));
  }
  return out;
}

}  // namespace mordwyn::decompiler::bytecode

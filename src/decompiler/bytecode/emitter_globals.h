// Globals the decompiler's own output reads, whatever the script reads.
//
// The emitter writes some library calls by itself: math.pi in number
// literals, Vector3.new or vector.create for vector constants, table.pack,
// table.unpack and table.move for open result lists, assert and error in the
// dispatch form. A local of one of these names would capture those reads, so
// every pass that gives locals names keeps clear of this list.
#pragma once

#include <array>
#include <string_view>

namespace mordwyn::decompiler::bytecode {

inline constexpr std::array<std::string_view, 6> emitterGlobals{"math", "Vector3", "vector", "table", "assert", "error"};

constexpr bool isEmitterGlobal(std::string_view name) {
  for (std::string_view g : emitterGlobals)
    if (g == name) return true;
  return false;
}

}  // namespace mordwyn::decompiler::bytecode

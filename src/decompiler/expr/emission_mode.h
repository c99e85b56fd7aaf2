// The form a function is emitted in.
#pragma once

#include <cstdint>

namespace mordwyn::decompiler::expr {

// normal: registers are locals; table: registers are slots of one table (a
// function that would need more locals than Luau allows); dispatch: a state
// machine over instruction positions (control flow that cannot be
// structured), every register a one-slot cell of one table.
enum class EmissionMode : std::uint8_t { normal, table, dispatch };

}  // namespace mordwyn::decompiler::expr

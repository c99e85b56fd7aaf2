// The names the emitter gives registers it has no better name for, as the
// text passes recognise them.
#pragma once

#include <string_view>

namespace mordwyn::decompiler {

// The prefix followed by one or more decimal digits and nothing else
// ("r12" for prefix "r").
bool isGeneratedRegName(std::string_view name, std::string_view prefix);

// A value snapshot: the prefix, digits, "_" and digits ("r2_7").
bool isValSnapshotReg(std::string_view name, std::string_view prefix);

}  // namespace mordwyn::decompiler

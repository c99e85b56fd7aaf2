// The names the emitter gives registers it has no better name for, as the
// emitter and every text pass recognise them. The prefix is the emitter's
// register prefix ("r" after enough underscores that no string constant of
// the script has that form); an empty prefix makes no name generated.
#pragma once

#include <string_view>

namespace mordwyn::decompiler::text {

// The prefix followed by one or more decimal digits and nothing else
// ("r12" for prefix "r").
bool isGeneratedRegName(std::string_view name, std::string_view prefix);

// A value snapshot: the prefix, digits, "_" and digits ("r2_7").
bool isValSnapshotReg(std::string_view name, std::string_view prefix);

// Any name of a form the emitter makes itself: the prefix followed by
// digits (and possibly "_" and more), or the prefix followed by "_"
// (helpers, snapshots, the register table).
bool hasGeneratedForm(std::string_view name, std::string_view prefix);

}  // namespace mordwyn::decompiler::text

// readLineInfo: the per-code-word source lines of a prototype.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "decompiler/bytecode/reader.h"

namespace mordwyn::decompiler::bytecode {

// One line per code word, or empty when the prototype records no lines;
// none when the line table is malformed.
std::optional<std::vector<std::int64_t>> readLineInfo(Reader& r, std::size_t codeWords);

}  // namespace mordwyn::decompiler::bytecode

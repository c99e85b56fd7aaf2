// readLineInfo: the per-code-word source lines of a prototype.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decompiler/bytecode/reader.h"

namespace mordwyn::decompiler {

struct LineInfoResult {
  std::vector<std::int64_t> lines;  // one per code word, or empty
  bool ok = false;                  // false when the line table is malformed
};

LineInfoResult readLineInfo(Reader& r, std::size_t codeWords);

}  // namespace mordwyn::decompiler

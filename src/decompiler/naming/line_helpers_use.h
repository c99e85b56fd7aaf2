// The passes' line helpers as the naming steps use them.
#pragma once

#include <cstddef>
#include <string_view>

#include "decompiler/naming/naming_lines.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::naming_detail {

// collectReservedInto over lines [start, end) only. Lines without the stem
// contribute nothing, so only those are handed over.
inline void collectReservedRange(const Lines& lines, std::size_t start, std::size_t end, std::string_view prefix,
                                 std::string_view stem, TextSet& into) {
  Lines one(1);
  for (std::size_t li = start; li < end && li < lines.size(); ++li) {
    if (!stem.empty() && !contains(lines[li], stem)) continue;
    one[0] = lines[li];
    collectReservedInto(one, prefix, stem, into);
  }
}

}  // namespace mordwyn::decompiler::naming_detail

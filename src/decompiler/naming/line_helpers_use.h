// The passes' line helpers as the naming steps use them.
#pragma once

#include <cstddef>
#include <string_view>

#include "decompiler/naming/naming_lines.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::naming::naming_detail {

// collectReservedInto over lines [start, end) only.
inline void collectReservedRange(const text::Lines& lines, std::size_t start, std::size_t end, std::string_view prefix,
                                 std::string_view stem, text::TextSet& into) {
  for (std::size_t li = start; li < end && li < lines.size(); ++li)
    passes::collectReservedInto(std::string_view(lines[li]), prefix, stem, into);
}

}  // namespace mordwyn::decompiler::naming::naming_detail

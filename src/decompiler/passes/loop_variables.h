// The extent of a `for` header over several lines, as the renaming passes read it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "decompiler/text/for_header.h"
#include "decompiler/text/line_document.h"

namespace mordwyn::decompiler::passes {

// The header of the for loop at line k may go on over more lines
// (LineDocument::headerLastLine). Those lines are still the loop's range,
// read outside its variables; the body starts after the last of them.
struct ForHeaderSpan {
  std::size_t last = 0;        // the header's last line
  bool restReads = false;      // a header line after the first uses the name
};
ForHeaderSpan forHeaderSpan(const text::LineDocument& document, std::size_t k, std::string_view name);

}  // namespace mordwyn::decompiler::passes

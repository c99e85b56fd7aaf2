// The extent of a `for` header over several lines, as the renaming passes read it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "decompiler/text/for_header.h"
#include "decompiler/text/line_document.h"
#include "decompiler/text/rebinding.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

// The header of the for loop at line k may go on over more lines
// (LineDocument::headerLastLine). Those lines are still the loop's range,
// read outside its variables; the body starts after the last of them.
struct ForHeaderSpan {
  std::size_t last = 0;        // the header's last line
  bool restReads = false;      // a header line after the first uses the name
};
ForHeaderSpan forHeaderSpan(const text::LineDocument& document, std::size_t k, std::string_view name);

// For line li, a for header that binds the name (its rebinding given): the
// range on the header's line holds the name among its tokens, or a later
// line of the header uses it.
bool loopReadsOuter(const text::LineDocument& document, std::size_t li, const text::Rebinding& binding,
                    std::string_view name, text::Tokenizer& tokenizer);

}  // namespace mordwyn::decompiler::passes

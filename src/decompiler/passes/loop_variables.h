// Whether a for loop that rebinds a name reads the outer variable of it, as
// the passes that stop at such a loop test it.
#pragma once

#include <cstddef>
#include <string_view>

#include "decompiler/text/line_document.h"
#include "decompiler/text/rebinding.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

// For line li, a for header that binds the name (its rebinding given): the
// range on the header's line holds the name among its tokens, or a later
// line of the header uses it.
bool loopReadsOuter(const text::LineDocument& document, std::size_t li, const text::Rebinding& binding,
                    std::string_view name, text::Tokenizer& tokenizer);

}  // namespace mordwyn::decompiler::passes

// The blank-line layout of normal mode: every blank line and gap marker the
// earlier stages left is dropped, then single blank lines go between the
// statements of a code block where the source had one or where the kinds of
// the two statements call for one (functions, blocks, service and require
// groups, returns). Never inside a multi-line constructor or argument list,
// never before a block's first statement, never two in a row.
#pragma once

#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::passes {

void formatWhitespace(text::LineDocument& document);
// The same on lines of their own (tests, benchmarks, the fuzz target).
text::Lines formatWhitespace(text::Lines lines);

}  // namespace mordwyn::decompiler::passes

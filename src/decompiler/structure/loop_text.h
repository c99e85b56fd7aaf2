// Rewrites of a loop body's lines: the final break test that a repeat loop's
// until condition replaces, and a body that ends in an if/else turned into a
// guard with `continue` followed by the else part one level out.
#pragma once

#include <optional>
#include <string_view>

#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::structure {

// The body without its final `if <cond> then break end` (on one line or as
// three lines, marker lines allowed between them); nothing when the body
// does not end so or holds nothing else.
std::optional<text::Lines> stripTrailingRepeatBreak(const text::Lines& lines, std::string_view cond);

// A body ending in `if c then <1 to 3 lines> else <5 or more lines> end`
// becomes `if c then <lines> continue end` followed by the else part
// unindented, repeatedly; any other body comes back unchanged.
text::Lines unnestLoopGuardElse(text::Lines lines);

}  // namespace mordwyn::decompiler::structure

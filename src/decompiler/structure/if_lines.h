// The text of one if statement: its header (one line, or a condition over
// several lines with `then` placed after it), the then part, and an else
// part folded into elseif branches where it starts with an if or a guard.
#pragma once

#include <string_view>

#include "decompiler/expr/condition_tree.h"
#include "decompiler/expr/function_context.h"
#include "decompiler/structure/structure_context.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::structure {

// cond holds when the then part runs; elsePart is null for an if without
// else; f is the recorded line of the first test (0 for none, and outside
// exact mode). The lines of both parts are moved into the statement, which
// is at their level. Never fails.
text::Lines ifLinesAt(const expr::FunctionContext& fn, const expr::CondNode& cond, RegionResult* elsePart, int f,
                RegionResult&& thenPart);

// text split at its newlines (one line for text without any).
text::Lines splitAtNewlines(std::string_view text);

// The line, blanks around it aside, is a statement that leaves its block:
// "return" (with or without values), "break" or "continue".
bool isJumpStatement(std::string_view line);

}  // namespace mordwyn::decompiler::structure

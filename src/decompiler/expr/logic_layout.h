// "and"/"or" chains and if-then-else expressions rebuilt from branches, laid
// out over source lines the way the source wrote them: an operand that
// starts on a later line than the previous one ended moves to a
// continuation line four spaces deeper.
#pragma once

#include <string>
#include <string_view>

#include "decompiler/expr/value.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::expr {

// op is "and" or "or"; with tags on (exact mode) the exact line tag of each
// continuation line goes before it.
Value logicExprWithLines(std::string_view op, const Value& left, const Value& right, const text::ExactLineTags& tags = {});

// The if-then-else expression; the result keeps its parts in choice.
Value choiceExprWithLines(const Value& cond, const Value& then, const Value& otherwise,
                          const text::ExactLineTags& tags = {});

// Every non-empty line of text four spaces deeper; empty lines stay empty.
std::string indentMultilineExpr(std::string_view text);

}  // namespace mordwyn::decompiler::expr

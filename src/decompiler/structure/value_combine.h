// How the two picks of a test's successors become one: an and/or
// expression where the shapes allow it, the test's own condition where both
// paths store boolean literals, and an if-then-else expression otherwise.
// A combination that cannot be written, or an if-expression that would read
// worse than a statement, refuses the whole value region.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/expr/condition_tree.h"
#include "decompiler/expr/function_context.h"
#include "decompiler/structure/value_pick.h"

namespace mordwyn::decompiler::structure {

// Longest single-line if-expression (in bytes) accepted without a source line.
inline constexpr std::size_t kMaxChoiceBytes = 120;

// The message of every refusal; it never reaches the user.
inline constexpr std::string_view kValueRefused = "Value region refused";

// The refusal of a value region: an UnstructuredControlFlowError, so that
// the walker structures the test as a statement instead.
inline Error valueRefused() { return Error::unstructured(std::string(kValueRefused)); }

// J: the pick of the jump path, F: the pick of the fall-through path of
// `test`, whose leaf is l. The result is a value pick, or the
// UnstructuredControlFlowError kValueRefused.
Result<Pick> valueCombine(const expr::FunctionContext& fn, const ValueCandidate& region, const expr::CondLeaf& l, const Pick& J,
                          const bytecode::Instruction& test, const Pick& F);

// left op right, keeping both as its parts.
Pick composePickExact(std::string_view op, const Pick& left, const text::ExactLineTags& tags, const Pick& right);

// The if-then-else pick, or the refusal when it would read worse than an if
// statement: too long on one line, or over several lines for a register
// that already has a name.
Result<Pick> choicePick(const expr::FunctionContext& fn, const ValueCandidate& region, const expr::Value& cond, const expr::Value& then,
                        const expr::Value& otherwise);

// Same text and the same effect positions.
bool alikeValue(const expr::Value& a, const expr::Value& b);

}  // namespace mordwyn::decompiler::structure

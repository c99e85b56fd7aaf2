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

namespace mordwyn::decompiler {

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
Result<pick> valueCombine(const FunctionContext& fn, const valueCandidate& region, const condLeaf& l, const pick& J,
                          const Instruction& test, const pick& F);

// left op right, keeping both as its parts.
pick composePickExact(std::string_view op, const pick& left, bool markers, const pick& right);

// The if-then-else pick, or the refusal when it would read worse than an if
// statement: too long on one line, or over several lines for a register
// that already has a name.
Result<pick> choicePick(const FunctionContext& fn, const valueCandidate& region, const Value& cond, const Value& then,
                        const Value& otherwise);

// Same text and the same effect positions.
bool alikeValue(const Value& a, const Value& b);

}  // namespace mordwyn::decompiler

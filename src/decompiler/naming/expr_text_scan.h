// Scanners that take one Luau expression, as emitted source shows it, apart
// at its top level: outside strings ("", '' and ``, with backslash escapes)
// and outside (), [] and {}. Long strings and comments are not recognised.
// All are pure and never fail.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mordwyn::decompiler::naming {

// The text without parentheses that enclose all of it, trimmed at each
// step; at most this many layers are taken off.
inline constexpr int maxOuterParenStrips = 200;
std::string_view stripOuterParens(std::string_view text);

// The index of the "(" that opens the text's final ")", walking backwards
// and counting parentheses only; npos when there is none.
std::size_t matchingOpenParen(std::string_view text);

// The index of the last top-level occurrence of the byte, or -1.
std::ptrdiff_t lastTopLevelByte(std::string_view text, char byte);

// The untrimmed pieces between top-level separators; at least one.
std::vector<std::string_view> splitTopLevel(std::string_view text, char separator);

// The trimmed operands around top-level occurrences of a word operator
// ("or", "and") standing between blanks, tabs or parentheses; empty when
// there is none.
std::vector<std::string_view> splitTopLevelKeyword(std::string_view text, std::string_view keyword);

// One entry per argument: a single- or double-quoted literal's contents as
// written, else "".
std::vector<std::string> extractConstStringArgs(std::string_view args);

// The value texts of an if-then-else expression ("if c then a elseif d then
// b else e" gives a, b and e), or an empty list.
std::vector<std::string_view> extractIfExprBranches(std::string_view text);

// <, <=, >, >= (not "->"), == or ~= at top level.
bool hasTopLevelComparison(std::string_view text);
// Exactly two dots at top level.
bool hasTopLevelConcat(std::string_view text);

struct ArithSplit {
  std::string_view left;
  std::string_view op;
  std::string_view right;
  bool found = false;
};
// The rightmost binary arithmetic operator of the weakest level present at
// top level (+ -, then * / // %, then ^); unary signs and exponents of
// number literals are not operators.
ArithSplit splitTopLevelArith(std::string_view text);

}  // namespace mordwyn::decompiler::naming

// Literal values and the folding of operators applied to literals only.
//
// Folding happens only for effect-free literal operands and only when the
// result prints short and exact, so a folded expression never reads worse
// or means anything different from the expression it replaces.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decompiler/expr/value.h"

namespace mordwyn::decompiler::expr {

// Longest string literal (in bytes) that merging adjacent parts may produce.
inline constexpr std::size_t kMaxMergedStringBytes = 128;

// A fresh Value of literal text, with the precedence its shape needs.
Value literalValue(std::string text);
Value boolLiteralValue(bool b);

// A pure literal constant (value may be null).
bool isConstantValue(const Value* value);
// The finite number a pure literal denotes.
std::optional<double> parsePureNumber(const Value* value);
// The bytes of a pure string literal.
std::optional<std::string> isPureString(const Value* value);
// Which of "true" and "false" a pure literal is.
std::optional<bool> isPureBool(const Value& value);
bool isPureNil(const Value& value);

// The number may be written as a folded literal: finite, not negative zero,
// and either an integer below 1e15 or short (at most 8 characters) in
// shortest fixed-point form.
bool isExactCleanFloat(double x);

std::optional<Value> tryFoldUnary(std::string_view op, const Value& value);
std::optional<Value> tryFoldBinary(std::string_view op, const Value& left, const Value& right);
// The parts with adjacent string literals merged while they stay short, only
// within the trailing run of literals, where no metamethod can tell. With
// `sameLineOnly` (exact mode) only literals of one source line merge, so
// that each keeps the line it was loaded on.
std::vector<Value> foldConcatParts(std::span<const Value> parts, bool sameLineOnly = false);

}  // namespace mordwyn::decompiler::expr

// Reading double-quoted string literals back, and turning format calls that
// use only "%*" and "%%" into interpolated strings.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "decompiler/expr/value.h"

namespace mordwyn::decompiler::expr {

// The bytes a double-quoted literal denotes, in the form the literal writer
// produces (plus \' \a \b \f \v); nothing when text is not such a literal.
// A bare double quote inside the quotes means the text is several pieces
// (`"a" .. x .. "b"`), not one literal.
std::optional<std::string> unquoteLuaBytes(std::string_view text);

// The backtick text for format(fmt, args...), or nothing when the rewrite
// does not apply.
std::optional<std::string> tryFormatInterpolation(const Value& format, std::span<const Value> args);

}  // namespace mordwyn::decompiler::expr

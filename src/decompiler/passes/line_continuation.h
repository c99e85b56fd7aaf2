// Whether a line leaves its statement open, and keeping statements that
// start with "(" apart from the line before them. Shared by the normal and
// the exact-mode layout.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::passes {

// The line ends in an operator, an opening bracket, a comma or one of the
// words that need more after them ("then", "do", "return", "local", "and" ...).
bool isIncompletePrevLine(std::string_view line);

// The line ends with a function header: "function(a, b)", "local function
// f(x)", "function M.f:g()", "local function f(g: () -> ()): number".
bool isFuncHeaderLine(std::string_view line);

// Where the last whole word "function" of the text starts, or npos.
std::size_t lastFunctionKeyword(std::string_view text);
// isFuncHeaderLine on masked text whose last whole word "function" starts
// at `at`: the header there, and at most a return type after it, end the text.
bool endsWithFunctionHeaderAt(std::string_view masked, std::size_t at);

// The code of a line: string contents masked, a trailing comment cut, blanks trimmed.
std::string codeOfLine(std::string_view line);

// A long bracket ("[", any number of "=", "[") at pos: its closer and the
// opener's length.
struct LongBracket {
  std::string closer;
  std::size_t length = 0;
};
std::optional<LongBracket> matchLongBracket(std::string_view text, std::size_t pos);

// The closer of a long string or long comment that the text opens and leaves
// open; short strings (either quote) and line comments are passed over.
std::optional<std::string> findUnclosedLongString(std::string_view text);

// A statement that starts with "(" after a complete statement would read as
// a call of that statement's last expression, so it gets a leading ";"; a
// leading ";" where no statement precedes (start of the text, after a block
// opener, after another ";") is a syntax error and is removed, and so is the
// second of two ";" with only blanks between them. Blank lines and comment
// lines are passed over when looking back, and lines inside a long string
// are left as they are.
text::Lines guardParenStatements(text::Lines lines);
// The same on a document, each changed line set through it.
void guardParenStatements(text::LineDocument& document);

}  // namespace mordwyn::decompiler::passes

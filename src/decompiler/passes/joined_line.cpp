/*
 * Decides how another piece of code goes onto the end of a line. reset describes a new last line,
 * canTake says whether it accepts more, and take appends to it; reset and take both feed add,
 * which keeps comment_ and tail_ in step with the text. The caller owns the string, so a change
 * made to it outside take calls for a reset.
 */
#include "decompiler/passes/joined_line.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "decompiler/text/code_words.h"
#include "decompiler/passes/line_continuation.h"
#include "decompiler/text/function_header.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

namespace code_words = text::code_words;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view leadingWord(std::string_view trimmed) {
  std::size_t end = 0;
  while (end < trimmed.size() && code_words::isWordStart(static_cast<unsigned char>(trimmed[end]))) ++end;
  // Without a leading word the first character stands in, for the operator lookup in
  // continuesPrevious; empty text stays empty.
  return end > 0 ? trimmed.substr(0, end) : trimmed.substr(0, 1);
}

bool continuesPrevious(std::string_view trimmed) {
  const std::string_view word = leadingWord(trimmed);
  // "(" is left out on purpose of the lookup: after "a()", a line "(b or c)()" needs "; " or it
  // would read as call arguments.
  if (word.size() == 1 && std::string_view("%)*+,-./:<=>]^}~").find(word[0]) != std::string_view::npos) return true;
  static constexpr std::string_view words[] = {"do", "or", "and", "end", "else", "then", "until", "elseif"};
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

}  // namespace

std::string_view joinablePart(std::string_view line) {
  std::string_view text = text::trimLineText(line);
  if (!text.empty() && text.front() == ';') text = text::trimLineText(text.substr(1));
  return text;
}

std::string_view joinSeparator(std::string_view previous, bool previousEndsWithHeader, std::string_view text) {
  const bool sameStatement = continuesPrevious(text) || isIncompletePrevLine(previous) || previousEndsWithHeader ||
                             (!previous.empty() && previous.back() == ';');
  return sameStatement ? " " : "; ";
}

void JoinedLine::reset(std::string_view line) {
  tail_.clear();
  comment_ = false;
  blank_ = text::trimLineText(line).empty();
  add({}, line);
}

bool JoinedLine::canTake(std::string_view line) const {
  return !blank_ && !comment_ && !text::trimLineText(line).empty();
}

void JoinedLine::take(std::string& last, std::string_view line) {
  while (!last.empty() && isBlank(last.back())) last.pop_back();
  while (!tail_.empty() && isBlank(tail_.back())) tail_.pop_back();
  const std::string_view text = joinablePart(line);
  if (text.empty()) return;
  // tail_ starts at the keyword, hence position 0. After "function f(x)", "print(x)" is joined
  // with a blank; add then clears tail_, and a following "return x" gets "; ".
  const bool header = !tail_.empty() && endsWithFunctionHeaderAt(tail_, 0);
  const std::string_view separator = joinSeparator(last, header, text);
  last += separator;
  last += text;
  add(separator, text);
  blank_ = false;
}

void JoinedLine::add(std::string_view separator, std::string_view code) {
  // Masking only matters where the text could hold a comment or the
  // keyword, or extends a tail; most pieces need neither.
  const bool dashes = code.find("--") != std::string_view::npos;
  const bool keyword = code.find("function") != std::string_view::npos;
  if (!dashes && !keyword && tail_.empty()) return;
  const std::string masked = text::hasStringLiteral(code) ? text::maskStringLiterals(code) : std::string(code);
  // Stays set until reset. Dashes cannot form across two pieces, since a separator ends in a
  // blank.
  if (dashes && masked.find("--") != std::string::npos) comment_ = true;
  // The separator ends in a blank, so the keyword found in this piece
  // starts a word.
  if (const std::size_t at = keyword ? lastFunctionKeyword(masked) : std::string::npos; at != std::string::npos) {
    // A later "function" replaces the tail, as only the last one can be the header ending the
    // line.
    tail_.assign(masked, at);
  } else if (!tail_.empty()) {
    tail_ += separator;
    tail_ += masked;
  } else {
    return;
  }
  // Once a whole header is followed by more than a return type, no later
  // piece makes the line end with it again.
  if (const std::optional<text::FunctionHeader> h = text::readFunctionHeader(tail_, 0)) {
    const std::string_view rest = text::trimLineText(std::string_view(tail_).substr(h->close + 1));
    // A lone ":" is tested apart because the return type may still come with the next piece.
    // "function(x) return x" clears the tail.
    if (!rest.empty() && rest != ":" && !endsWithFunctionHeaderAt(tail_, 0)) tail_.clear();
  }
}

}  // namespace mordwyn::decompiler::passes

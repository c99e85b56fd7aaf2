// Function headers on a line of emitted Luau: where the keyword stands, the
// name, the parameter list and its names, and whether the body closes on
// the same line. Every text pass reads headers through this, on the line
// as it is or on its masked text alike: string contents (", ' and `) are
// passed over in place and a comment ends the code, so positions are the
// line's own.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

#include "decompiler/bytecode/identifier.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/quoted_literal_scan.h"
#include "decompiler/text/top_level_commas.h"

namespace mordwyn::decompiler::text {

struct FunctionHeader {
  std::size_t keyword = 0;                 // where the word "function" starts
  std::size_t nameBegin = 0, nameEnd = 0;  // "f", "M.a.b", "M:f"; empty for a function literal
  std::size_t open = 0, close = 0;         // the parameter list's "(" and its balancing ")"

  std::string_view name(std::string_view line) const { return line.substr(nameBegin, nameEnd - nameBegin); }
  // The list's inner text.
  std::string_view params(std::string_view line) const { return line.substr(open + 1, close - open - 1); }
};

// The header whose keyword "function" starts at `at`: an optional name,
// then a parameter list whose parentheses balance. None when the word is
// not there or no list follows it, and when a parameter's name (not its
// type) holds a "(": "function f(g(x))" is a call, no header.
std::optional<FunctionHeader> readFunctionHeader(std::string_view line, std::size_t at);

// Calls visit(header) for each header of the line in order; reading goes
// on after each parameter list. Stops early when visit returns false.
template <class Visit>
void forEachFunctionHeader(std::string_view line, Visit&& visit) {
  constexpr std::string_view kw = "function";
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t at = line.find(kw, i);
    if (at == std::string_view::npos) return;
    // A quote or a comment before the word decides whether it is code.
    std::size_t k = i;
    while (k < at && !isQuoteChar(line[k]) && !(line[k] == '-' && line[k + 1] == '-')) ++k;
    if (k < at) {
      if (line[k] == '-') return;
      i = skipQuotedLiteral(line, k);
      continue;
    }
    const std::optional<FunctionHeader> header = readFunctionHeader(line, at);
    if (!header) {
      i = at + kw.size();
      continue;
    }
    if constexpr (std::is_same_v<decltype(visit(*header)), bool>) {
      if (!visit(*header)) return;
    } else {
      visit(*header);
    }
    i = header->close + 1;
  }
}

// Whether the line holds a function header at all.
bool holdsFunctionHeader(std::string_view line);

// The index just past the "end" that closes, on this line, a function body
// starting at `from`; npos when the body goes on below. Block words
// ("function", "if", "do", "repeat") are counted against "end" and "until".
std::size_t functionBodyEnd(std::string_view line, std::size_t from);
inline bool bodyStaysOpen(std::string_view line, const FunctionHeader& header) {
  return functionBodyEnd(line, header.close + 1) == std::string_view::npos;
}

// The last header on the line whose body stays open at the line's end: the
// function whose body the lines below are.
std::optional<FunctionHeader> openFunctionHeader(std::string_view line);

// A function statement's header: the trimmed line starts with "function"
// or "local function", either after "@native".
struct StatementHeader {
  FunctionHeader header;
  bool native = false;
  bool local = false;
};
std::optional<StatementHeader> statementFunctionHeader(std::string_view trimmed);

// A statement header that names a plain or dotted function ("f", "M.a.b";
// a method's hidden self would shift its parameters): what a call of that
// name passes its arguments to.
std::optional<FunctionHeader> namedFunctionHeader(std::string_view trimmed);

// Calls add(name) for each parameter name of a list's inner text: pieces
// between top-level commas, annotations cut, identifiers only ("..." is
// none).
template <class Add>
void forEachParamName(std::string_view list, Add&& add) {
  auto piece = [&](std::string_view p) {
    p = trimLineText(p);
    if (std::size_t colon = p.find(':'); colon != std::string_view::npos) p = trimLineText(p.substr(0, colon));
    if (p.empty()) return;
    if (bytecode::isIdentBytes(p)) add(p);
  };
  forEachTopLevelPiece(list, piece);
}

// The first header of the line that lists the name among its parameters.
std::optional<FunctionHeader> headerListingParam(std::string_view line, std::string_view name);
// Whether some header of the line lists the name among its parameters.
inline bool headerParamsInclude(std::string_view line, std::string_view name) {
  return headerListingParam(line, name).has_value();
}

}  // namespace mordwyn::decompiler::text

/*
 * Finds function headers and the ends of their bodies by scanning the characters of a single line,
 * with no state kept between lines. readFunctionHeader accepts or refuses one keyword position,
 * and the other header readers build on it, directly or through forEachFunctionHeader.
 * openFunctionHeader adds functionBodyEnd, by way of bodyStaysOpen, to tell a body that closes on
 * the line from one that goes on below. The results are offsets, so they hold only for the text
 * that was passed in.
 */
#include "decompiler/text/function_header.h"

#include "decompiler/text/statement.h"

namespace mordwyn::decompiler::text {

namespace {

// A digit may continue a name but not begin one: "function 1(" gets no name and then fails the
// test for "(".
bool isWordStart(unsigned char c) { return bytecode::isIdentChar(c) && !(c >= '0' && c <= '9'); }

bool wordEndsAt(std::string_view line, std::size_t i) {
  return i >= line.size() || !bytecode::isIdentChar(static_cast<unsigned char>(line[i]));
}

}  // namespace

std::optional<FunctionHeader> readFunctionHeader(std::string_view line, std::size_t at) {
  constexpr std::string_view kw = "function";
  // The bound is tested first because string_view::compare throws when its position is past the
  // end.
  if (at > line.size() || line.compare(at, kw.size(), kw) != 0) return std::nullopt;
  if (at > 0 && bytecode::isIdentChar(static_cast<unsigned char>(line[at - 1]))) return std::nullopt;
  if (!wordEndsAt(line, at + kw.size())) return std::nullopt;
  const std::size_t n = line.size();
  FunctionHeader h;
  h.keyword = at;
  std::size_t j = at + kw.size();
  while (j < n && isAsciiSpace(line[j])) ++j;
  h.nameBegin = h.nameEnd = j;
  if (j < n && isWordStart(static_cast<unsigned char>(line[j]))) {
    while (j < n && (bytecode::isIdentChar(static_cast<unsigned char>(line[j])) || line[j] == '.' || line[j] == ':'))
      ++j;
    h.nameEnd = j;
    while (j < n && isAsciiSpace(line[j])) ++j;
  }
  if (j >= n || line[j] != '(') return std::nullopt;
  h.open = j;
  // Parentheses inside the list belong to a parameter's type; one where a
  // name stands makes a call. Commas inside a table type or a generic's
  // arguments part no parameters.
  std::size_t depth = 0;
  // Open braces, brackets and angle brackets directly inside the list. In "(a: {x: number, y:
  // number}, b)" the inner comma comes at nest 1 and so leaves the annotation running.
  std::size_t nest = 0;
  bool annotation = false;
  for (std::size_t k = j; k < n;) {
    const char c = line[k];
    if (isQuoteChar(c)) {  // a singleton string type
      k = skipQuotedLiteral(line, k);
      continue;
    }
    if (c == '(') {
      // In "(a: (number) -> string)" the colon has set annotation, so the inner "(" passes; in
      // "(g(x))" it has not.
      if (depth == 1 && !annotation) return std::nullopt;
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) {
        h.close = k;
        return h;
      }
    } else if (depth == 1 && (c == '{' || c == '[' || c == '<')) {
      // The ">" of an arrow "->" closes no generic, hence the look at the character before it.
      ++nest;
    } else if (depth == 1 && nest > 0 && (c == '}' || c == ']' || (c == '>' && line[k - 1] != '-'))) {
      --nest;
    } else if (depth == 1 && nest == 0 && (c == ':' || c == ',')) {
      annotation = c == ':';
    }
    ++k;
  }
  return std::nullopt;
}

bool holdsFunctionHeader(std::string_view line) {
  bool found = false;
  forEachFunctionHeader(line, [&](const FunctionHeader&) {
    found = true;
    return false;
  });
  return found;
}

// Depth starts at 1 for the body itself. In " if a then b() end end" the "if" makes it 2, the
// first "end" 1 and the second 0, so the index past the second is returned. "while" and "for"
// count through their "do".
std::size_t functionBodyEnd(std::string_view line, std::size_t from) {
  std::ptrdiff_t depth = 1;
  const std::size_t n = line.size();
  for (std::size_t i = from; i < n;) {
    const char c = line[i];
    if (isQuoteChar(c)) {
      i = skipQuotedLiteral(line, i);
      continue;
    }
    if (c == '-' && i + 1 < n && line[i + 1] == '-') break;
    if (!bytecode::isIdentChar(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && bytecode::isIdentChar(static_cast<unsigned char>(line[end]))) ++end;
    const std::string_view word = line.substr(i, end - i);
    if (word == "function" || word == "if" || word == "do" || word == "repeat") {
      ++depth;
    } else if ((word == "end" || word == "until") && --depth == 0) {
      return end;
    }
    i = end;
  }
  return std::string_view::npos;
}

std::optional<FunctionHeader> openFunctionHeader(std::string_view line) {
  std::optional<FunctionHeader> found;
  forEachFunctionHeader(line, [&](const FunctionHeader& h) {
    // Returning nothing keeps the walk going, so a later open header replaces an earlier one.
    if (bodyStaysOpen(line, h)) found = h;
  });
  return found;
}

std::optional<StatementHeader> statementFunctionHeader(std::string_view trimmed) {
  StatementHeader s;
  const NativeAttrStripped attr = stripNativeAttr(trimmed);
  s.native = attr.hadAttr;
  std::string_view rest = attr.rest;
  constexpr std::string_view local = "local";
  if (rest.starts_with(local) && rest.size() > local.size() && isAsciiSpace(rest[local.size()])) {
    s.local = true;
    rest.remove_prefix(local.size());
    while (!rest.empty() && isAsciiSpace(rest.front())) rest.remove_prefix(1);
  }
  // The rest is a suffix of the trimmed text, so the difference in size is its offset: for "local
  // function f()" that is 18 - 12 = 6. Reading from there in the whole text keeps the positions
  // relative to it.
  std::optional<FunctionHeader> h = readFunctionHeader(trimmed, trimmed.size() - rest.size());
  if (!h) return std::nullopt;
  s.header = *h;
  return s;
}

std::optional<FunctionHeader> namedFunctionHeader(std::string_view trimmed) {
  const std::optional<StatementHeader> s = statementFunctionHeader(trimmed);
  if (!s || s->header.nameBegin == s->header.nameEnd) return std::nullopt;
  const std::string_view name = s->header.name(trimmed);
  if (name.find(':') != std::string_view::npos) return std::nullopt;
  return s->header;
}

std::optional<FunctionHeader> headerListingParam(std::string_view line, std::string_view name) {
  std::optional<FunctionHeader> found;
  forEachFunctionHeader(line, [&](const FunctionHeader& h) {
    forEachParamName(h.params(line), [&](std::string_view p) {
      // forEachParamName cannot be stopped, so found is tested here; the return below ends the
      // walk over the headers.
      if (!found && p == name) found = h;
    });
    return !found;
  });
  return found;
}

}  // namespace mordwyn::decompiler::text

// Finding the parameter list of the function whose body a line opens.
#include "common/unicode.h"
#include "decompiler/naming/quoted_literal.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/param_loop_renaming.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

namespace {

bool isFunctionNameByte(char c) { return bytecode::isIdentChar(static_cast<unsigned char>(c)) || c == '.' || c == ':'; }

// Calls visit(word start, word end) for each whole word of the line from
// `from` on that is code: outside double-quoted and backquoted literals and
// before a comment. Stops early when visit returns false.
template <class Visit>
void forEachCodeWord(std::string_view line, std::size_t from, Visit&& visit) {
  std::size_t i = from;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"' || c == '`') {
      i = skipQuotedLiteral(line, i);
      continue;
    }
    if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') break;
    if (!bytecode::isIdentChar(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (isIdentByteAt(line, end)) ++end;
    if (!visit(i, end)) return;
    i = end;
  }
}

// Whether a function body that opens at `from` is still open at the end of
// the line: block words are counted against "end" (and "until").
bool bodyStaysOpen(std::string_view line, std::size_t from) {
  int depth = 1;
  forEachCodeWord(line, from, [&](std::size_t start, std::size_t end) {
    const std::string_view word = line.substr(start, end - start);
    if (word == "function" || word == "if" || word == "do" || word == "repeat") {
      ++depth;
    } else if (word == "end" || word == "until") {
      if (--depth == 0) return false;
    }
    return true;
  });
  return depth > 0;
}

}  // namespace

ParamParens findFuncParamParens(std::string_view line) {
  const std::string_view t = trimmedLine(line);
  if (endsWith(t, " end") || endsWith(t, " end)") || endsWith(t, " end,")) return {};
  ParamParens found;
  forEachCodeWord(line, 0, [&](std::size_t start, std::size_t end) {
    if (line.substr(start, end - start) != "function") return true;
    std::size_t j = end;
    while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
    while (j < line.size() && isFunctionNameByte(line[j])) ++j;
    while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
    if (j < line.size() && line[j] == '(') {
      const std::size_t close = matchingParen(line, j);
      if (close != std::string_view::npos && close > j && bodyStaysOpen(line, close + 1))
        found = {static_cast<std::ptrdiff_t>(j), static_cast<std::ptrdiff_t>(close)};
    }
    return true;
  });
  return found;
}

}  // namespace mordwyn::decompiler::naming

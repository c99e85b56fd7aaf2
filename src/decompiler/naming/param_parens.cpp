// Finding the parameter list of the function whose body a line opens.
#include "common/unicode.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/param_loop_renaming.h"

namespace mordwyn::decompiler {

using namespace naming_detail;

namespace {

// Skips a double-quoted or backquoted literal starting at i; returns the
// index after it (the line's end when it is unterminated).
std::size_t skipLiteral(std::string_view line, std::size_t i) {
  const char quote = line[i];
  for (++i; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == quote) {
      return i + 1;
    }
  }
  return line.size();
}

bool isNameByte(char c) { return isIdentChar(static_cast<unsigned char>(c)) || c == '.' || c == ':'; }

// Whether a function body that opens at `from` is still open at the end of
// the line: block words are counted against "end" (and "until").
bool bodyStaysOpen(std::string_view line, std::size_t from) {
  int depth = 1;
  std::size_t i = from;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"' || c == '`') {
      i = skipLiteral(line, i);
      continue;
    }
    if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') break;
    if (!isIdentChar(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (isIdentByteAt(line, end)) ++end;
    const std::string_view word = line.substr(i, end - i);
    if (word == "function" || word == "if" || word == "do" || word == "repeat") {
      ++depth;
    } else if (word == "end" || word == "until") {
      if (--depth == 0) return false;
    }
    i = end;
  }
  return true;
}

}  // namespace

paramParens findFuncParamParens(std::string_view line) {
  const std::string_view t = trimmedLine(line);
  if (endsWith(t, " end") || endsWith(t, " end)") || endsWith(t, " end,")) return {};
  constexpr std::string_view keyword = "function";
  paramParens found;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"' || c == '`') {
      i = skipLiteral(line, i);
      continue;
    }
    if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') break;
    const bool occurrence = line.compare(i, keyword.size(), keyword) == 0 && (i == 0 || !isIdentByteAt(line, i - 1)) &&
                            !isIdentByteAt(line, i + keyword.size());
    if (!occurrence) {
      // Skip whole words so that "function" inside a longer name is not seen.
      if (isIdentChar(static_cast<unsigned char>(c))) {
        while (isIdentByteAt(line, i)) ++i;
      } else {
        ++i;
      }
      continue;
    }
    std::size_t j = i + keyword.size();
    while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
    while (j < line.size() && isNameByte(line[j])) ++j;
    while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
    if (j < line.size() && line[j] == '(') {
      const std::size_t close = matchingParen(line, j);
      if (close != std::string_view::npos && close > j && bodyStaysOpen(line, close + 1))
        found = {static_cast<std::ptrdiff_t>(j), static_cast<std::ptrdiff_t>(close)};
    }
    i += keyword.size();
  }
  return found;
}

}  // namespace mordwyn::decompiler

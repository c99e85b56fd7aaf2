#include "decompiler/naming/type_pass_patterns.h"

#include <algorithm>
#include <array>

#include "common/unicode.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::naming::naming_detail {
namespace {

bool isPatternBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isPatternNameByte(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

std::size_t skipBlanks(std::string_view line, std::size_t i) {
  while (i < line.size() && isPatternBlank(line[i])) ++i;
  return i;
}

// Past the leading blanks and tabs: the indent's spaces a word at a time.
std::size_t skipIndent(std::string_view line) {
  std::size_t i = text::indentOf(line);
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i;
}

// The end of the name starting at i, or i when none starts there.
std::size_t nameEnd(std::string_view line, std::size_t i) {
  if (i >= line.size() || !isNameStart(line[i])) return i;
  ++i;
  while (i < line.size() && isPatternNameByte(line[i])) ++i;
  return i;
}

// The line with its value from `at` on; None when no byte follows.
AssignmentLine withValue(AssignmentLine a, std::string_view line, std::size_t at) {
  if (at >= line.size()) return {};
  a.value = text::trimLineText(line.substr(at));
  return a;
}

// The index after "local name" on a line that starts with it (the name in
// out), else npos.
std::size_t localHead(std::string_view line, std::string_view& name) {
  std::size_t i = skipIndent(line);
  // Asked of every line: most start with another letter.
  if (i >= line.size() || line[i] != 'l' || line.compare(i, 6, "local ") != 0) return std::string_view::npos;
  i += 6;
  const std::size_t end = nameEnd(line, i);
  if (end == i) return std::string_view::npos;
  name = line.substr(i, end - i);
  return end;
}

// The bytes from i on past leading blanks, keeping the last byte.
std::string_view tailPastBlanks(std::string_view line, std::size_t i) {
  return line.substr(std::min(skipBlanks(line, i), line.size() - 1));
}

}  // namespace

bool readBareLocal(std::string_view line, LocalDeclaration& out) {
  std::string_view name;
  if (localHead(line, name) != line.size()) return false;
  out = {name, {}, {}};
  return true;
}

bool readValueLocal(std::string_view line, LocalDeclaration& out) {
  std::string_view name;
  const std::size_t end = localHead(line, name);
  if (end == std::string_view::npos) return false;
  const std::size_t i = skipBlanks(line, end);
  if (i >= line.size()) return false;
  std::string_view type;
  std::size_t equals = i;
  if (line[i] == ':') {
    // The type holds no '=', so the first one after the colon ends it.
    equals = line.find('=', i + 1);
    if (equals == std::string_view::npos || equals == i + 1) return false;
    const std::size_t from = std::min(skipBlanks(line, i + 1), equals - 1);
    std::size_t to = equals;
    while (to > from + 1 && isPatternBlank(line[to - 1])) --to;
    type = line.substr(from, to - from);
  } else if (line[i] != '=') {
    return false;
  }
  if (equals + 1 >= line.size()) return false;
  out = {name, type, tailPastBlanks(line, equals + 1)};
  return true;
}

bool readBareTypedLocal(std::string_view line, LocalDeclaration& out) {
  std::string_view name;
  const std::size_t end = localHead(line, name);
  if (end == std::string_view::npos) return false;
  std::string_view type;
  if (end < line.size()) {
    const std::size_t colon = skipBlanks(line, end);
    if (colon + 1 >= line.size() || line[colon] != ':') return false;
    type = tailPastBlanks(line, colon + 1);
  }
  out = {name, type, {}};
  return true;
}

AssignmentLine readAssignment(std::string_view line) {
  std::size_t i = skipIndent(line);
  const std::size_t start = i;
  std::size_t end = nameEnd(line, start);
  if (end == start) return {};
  AssignmentLine a;
  a.target = line.substr(start, end - start);
  i = skipBlanks(line, end);
  if (i >= line.size()) return {};
  if (line[i] == '=') {
    a.shape = AssignShape::Plain;
    return withValue(a, line, i + 1);
  }
  if (line[i] == ',') {
    while (i < line.size() && line[i] == ',') {
      const std::size_t next = skipBlanks(line, i + 1);
      const std::size_t nextEnd = nameEnd(line, next);
      if (nextEnd == next) return {};
      end = nextEnd;
      i = skipBlanks(line, end);
    }
    if (i >= line.size() || line[i] != '=') return {};
    a.shape = AssignShape::Multi;
    a.target = line.substr(start, end - start);
    return withValue(a, line, i + 1);
  }
  static constexpr std::array<std::string_view, 8> operators{"+=", "-=", "*=", "/=", "//=", "%=", "^=", "..="};
  // Most lines that get here are calls and block headers.
  if (std::string_view("+-*/%^.").find(line[i]) == std::string_view::npos) return {};
  for (std::string_view op : operators) {
    if (line.substr(i).starts_with(op)) {
      a.shape = AssignShape::Compound;
      a.op = op;
      return withValue(a, line, i + op.size());
    }
  }
  return {};
}

}  // namespace mordwyn::decompiler::naming::naming_detail

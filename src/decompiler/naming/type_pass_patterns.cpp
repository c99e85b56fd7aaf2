#include "decompiler/naming/type_pass_patterns.h"

#include <array>

#include "common/unicode.h"
#include "decompiler/naming/naming_patterns.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::naming::naming_detail {
namespace {

std::unique_ptr<RE2> compileTypePassPattern(const char* pattern) { return compileLinePattern(pattern, "type pass"); }

bool isPatternBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isPatternNameByte(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

std::size_t skipBlanks(std::string_view line, std::size_t i) {
  while (i < line.size() && isPatternBlank(line[i])) ++i;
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

}  // namespace

TypePassPatterns::TypePassPatterns()
    : bareLocal(compileTypePassPattern(R"re(^([ \t]*)local ([A-Za-z_][A-Za-z0-9_]*)$)re")),
      valueLocal(compileTypePassPattern(R"re(^([ \t]*)local ([A-Za-z_][A-Za-z0-9_]*)(?:\s*:\s*([^=]+?))?\s*=\s*(.+)$)re")),
      bareTypedLocal(compileTypePassPattern(R"re(^([ \t]*)local ([A-Za-z_][A-Za-z0-9_]*)(?:\s*:\s*(.+))?$)re")),
      localFunction(compileTypePassPattern(R"re(^([ \t]*)(?:@native\s+)?local function ([A-Za-z_][A-Za-z0-9_]*)\s*\()re")) {}

const TypePassPatterns& typePassPatterns() {
  static const TypePassPatterns patterns;
  return patterns;
}

AssignmentLine readAssignment(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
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

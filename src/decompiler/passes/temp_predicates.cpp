#include "common/unicode.h"
#include "decompiler/expr/interpolation.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/passes/temp_elimination.h"
#include "decompiler/text/for_header.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// -?(0|[1-9][0-9]*)(\.[0-9]+)?
bool isPlainDecimal(std::string_view v) {
  std::size_t i = 0;
  if (i < v.size() && v[i] == '-') ++i;
  if (i >= v.size() || !isDigit(v[i])) return false;
  if (v[i] == '0') {
    ++i;
  } else {
    while (i < v.size() && isDigit(v[i])) ++i;
  }
  if (i == v.size()) return true;
  if (v[i] != '.') return false;
  ++i;
  if (i >= v.size()) return false;
  while (i < v.size() && isDigit(v[i])) ++i;
  return i == v.size();
}

bool startsWithStatementKeyword(std::string_view t) {
  for (std::string_view head : {"local ", "if ", "elseif ", "while ", "until ", "return "})
    if (t.starts_with(head)) return true;
  return false;
}

}  // namespace

bool isPureSimpleLiteral(std::string_view v) {
  if (v == "nil" || v == "true" || v == "false") return true;
  if (isPlainDecimal(v)) return true;
  return v.size() >= 2 && v.front() == '"' && expr::unquoteLuaBytes(v).has_value();
}

bool isAssignedTargetOnLine(std::string_view t, std::string_view name) {
  if (startsWithStatementKeyword(t)) return false;
  const std::string masked = text::maskStringLiterals(t);
  const std::size_t eq = masked.find(" = ");
  if (eq == std::string::npos || eq == 0) return false;
  const std::string_view targets = std::string_view(masked).substr(0, eq);
  // Calls and parentheses may stand only inside an index (`t[f(x)], hp`);
  // anywhere else the text is no list of targets.
  int square = 0;
  int round = 0;
  std::size_t start = 0;
  bool found = false;
  for (std::size_t i = 0; i <= targets.size(); ++i) {
    const char c = i < targets.size() ? targets[i] : ',';
    if (c == '[') {
      ++square;
    } else if (c == ']') {
      if (square > 0) --square;
    } else if (c == '(' || c == ')') {
      if (square == 0) return false;
      round += c == '(' ? 1 : -1;
    } else if (c == ',' && square == 0 && round <= 0) {
      if (text::trimLineText(targets.substr(start, i - start)) == name) found = true;
      start = i + 1;
    }
  }
  return found;
}

bool isMutatedOnLine(std::string_view t, std::string_view name) {
  if (isAssignedTargetOnLine(t, name)) return true;
  if (startsWithStatementKeyword(t) || name.empty()) return false;
  if (t.starts_with("function ")) {
    const std::string_view defined = t.substr(9);
    if (defined.starts_with(name) && defined.substr(name.size(), 1) == "(") return true;
  }
  if (!t.starts_with(name)) return false;
  const std::string_view rest = t.substr(name.size());
  for (std::string_view op : {" += ", " -= ", " *= ", " /= ", " //= ", " %= ", " ^= ", " ..= "})
    if (rest.starts_with(op)) return true;
  return false;
}

bool lineDeclaresIdent(std::string_view line, std::string_view t, std::string_view name) {
  if (text::localDeclaresName(t, name) || text::localFuncDeclaresName(t, name)) return true;
  if (text::forHeaderBinds(t, name)) return true;
  if (line.find("function") == std::string_view::npos) return false;
  return text::stripParameters(line).params.contains(name);
}

}  // namespace mordwyn::decompiler::passes

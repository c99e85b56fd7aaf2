/*
 * Decides from text alone which values count as simple literals and whether a line binds a name,
 * for the passes that move or drop temporaries.
 */
#include "common/unicode.h"
#include "decompiler/expr/interpolation.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/passes/temp_elimination.h"
#include "decompiler/text/line_document.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// -?(0|[1-9][0-9]*)(\.[0-9]+)?
bool isPlainDecimal(std::string_view v) {
  std::size_t i = 0;
  if (i < v.size() && v[i] == '-') ++i;
  if (i >= v.size() || !isDigit(v[i])) return false;
  // A leading zero stands alone: "0.5" and "-0" pass, while "007" stops at its second zero, which
  // is not a dot, and fails.
  if (v[i] == '0') {
    ++i;
  } else {
    while (i < v.size() && isDigit(v[i])) ++i;
  }
  if (i == v.size()) return true;
  if (v[i] != '.') return false;
  ++i;
  // A dot needs a digit after it, so "5." is refused.
  if (i >= v.size()) return false;
  while (i < v.size() && isDigit(v[i])) ++i;
  return i == v.size();
}

}  // namespace

bool isPureSimpleLiteral(std::string_view v) {
  if (v == "nil" || v == "true" || v == "false") return true;
  if (isPlainDecimal(v)) return true;
  // The size test rejects a lone quote, which is both front and back; the rest must unquote as a
  // whole.
  return v.size() >= 2 && v.front() == '"' && expr::unquoteLuaBytes(v).has_value();
}

bool lineDeclaresIdent(const text::LineDocument& document, std::size_t li, std::string_view name) {
  if (document.declaresLocalOrFunction(li, name) || document.loopBinds(li, name)) return true;
  const std::string_view line = document[li];
  // Parameters need the word "function" on the line, so other lines skip the costlier parameter
  // parsing.
  if (line.find("function") == std::string_view::npos) return false;
  return text::stripParameters(line).params.contains(name);
}

}  // namespace mordwyn::decompiler::passes

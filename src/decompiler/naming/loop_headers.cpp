#include "decompiler/naming/loop_headers.h"

#include "common/unicode.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/naming_patterns.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler {

using namespace naming_detail;

bool parseForHeader(std::string_view text, forHeader& out) {
  out = forHeader{};
  if (!text.starts_with("for")) return false;
  std::string vars, range;
  if (RE2::FullMatch(piece(text), *namingPatterns().genericFor, &vars, &range)) {
    out.generic = true;
    for (std::string_view v : splitCommas(vars)) out.variables.emplace_back(v);
    out.range = std::string(trimWhiteSpace(range));
    return true;
  }
  if (RE2::FullMatch(piece(text), *namingPatterns().numericFor, &vars, &range)) {
    out.variables.emplace_back(trimWhiteSpace(vars));
    out.range = std::string(trimWhiteSpace(range));
    return true;
  }
  return false;
}

bool forLineVariables(std::string_view text, forHeader& out) {
  out = forHeader{};
  if (!text.starts_with("for ")) return false;
  const std::vector<std::string> toks = tokens(text);
  for (std::size_t t = 1; t < toks.size(); ++t) {
    if (toks[t] == "=" || toks[t] == "in") {
      out.generic = toks[t] == "in";
      return !out.variables.empty();
    }
    if (toks[t] != ",") out.variables.push_back(toks[t]);
  }
  out.variables.clear();
  return false;
}

}  // namespace mordwyn::decompiler

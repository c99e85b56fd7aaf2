#include "decompiler/naming/loop_headers.h"

#include "common/unicode.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/naming_patterns.h"

namespace mordwyn::decompiler {

using namespace naming_detail;

bool parseForHeader(std::string_view text, forHeader& out) {
  out = forHeader{};
  if (!startsWith(text, "for")) return false;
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

}  // namespace mordwyn::decompiler

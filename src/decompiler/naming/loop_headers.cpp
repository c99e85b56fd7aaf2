/*
 * Reads a for header in two ways that fill the same struct. One matches the complete header
 * against regular expressions and keeps the range text, the other takes names and kind from the
 * tokenizer and leaves the range empty. Both clear the output first, so a false result leaves no
 * variables from an earlier call.
 */
#include "decompiler/naming/loop_headers.h"

#include "common/unicode.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/naming_patterns.h"
#include "decompiler/text/for_header.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

bool parseForHeader(std::string_view text, ForHeader& out) {
  out = ForHeader{};
  if (!text.starts_with("for")) return false;
  std::string vars, range;
  if (RE2::FullMatch(piece(text), *namingPatterns().genericFor, &vars, &range)) {
    out.generic = true;
    // The pieces are views into the local vars, so each is copied before the function returns.
    for (std::string_view v : splitCommas(vars)) out.variables.emplace_back(v);
    out.range = std::string(text::trimLineText(range));
    return true;
  }
  if (RE2::FullMatch(piece(text), *namingPatterns().numericFor, &vars, &range)) {
    out.variables.emplace_back(text::trimLineText(vars));
    out.range = std::string(text::trimLineText(range));
    return true;
  }
  return false;
}

bool forLineVariables(std::string_view text, ForHeader& out) {
  out = ForHeader{};
  if (!text.starts_with("for ")) return false;
  text::Tokenizer tokenizer;
  const text::ForHeaderNames names = text::forHeaderNames(tokenizer, text);
  if (!names.separated || names.variables.empty()) return false;
  out.generic = names.generic;
  for (const std::string_view v : names.variables) out.variables.emplace_back(v);
  return true;
}

}  // namespace mordwyn::decompiler::naming

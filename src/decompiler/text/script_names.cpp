/*
 * Keeps a trimmed name that is already an identifier and otherwise rebuilds it byte by byte,
 * giving an empty string when only underscores or a keyword would remain.
 */
#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/rhs_names.h"

namespace mordwyn::decompiler::text {

namespace {

bool onlyUnderscores(std::string_view text) { return text.find_first_not_of('_') == std::string_view::npos; }

}  // namespace

std::string sanitizeScriptName(std::string_view name) {
  const std::string_view text = trimLineText(name);
  if (text.empty()) return {};
  if (bytecode::isIdentString(text) && !bytecode::isLuauKeyword(text)) return onlyUnderscores(text) ? std::string() : std::string(text);

  std::string out;
  // One spare byte for the underscore a leading digit gets: "2D Map" becomes "_2D_Map".
  out.reserve(text.size() + 1);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (bytecode::isIdentChar(c)) {
      if (c >= '0' && c <= '9' && out.empty()) out += '_';
      out += ch;
    } else if (!out.empty() && out.back() != '_') {
      // A run of other bytes gives one underscore, and none at the start.
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  // Cleaning can itself leave a keyword: "end!" becomes "end".
  if (out.empty() || onlyUnderscores(out) || !bytecode::isIdentString(out) || bytecode::isLuauKeyword(out)) return {};
  return out;
}

}  // namespace mordwyn::decompiler::text

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/rhs_names.h"

namespace mordwyn::decompiler {

namespace {

bool onlyUnderscores(std::string_view text) { return text.find_first_not_of('_') == std::string_view::npos; }

}  // namespace

std::string sanitizeScriptName(std::string_view name) {
  const std::string_view text = trimLineText(name);
  if (text.empty()) return {};
  if (isIdentString(text) && !isLuauKeyword(text)) return onlyUnderscores(text) ? std::string() : std::string(text);

  std::string out;
  out.reserve(text.size() + 1);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (isIdentChar(c)) {
      if (c >= '0' && c <= '9' && out.empty()) out += '_';
      out += ch;
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  if (out.empty() || onlyUnderscores(out) || !isIdentString(out) || isLuauKeyword(out)) return {};
  return out;
}

}  // namespace mordwyn::decompiler

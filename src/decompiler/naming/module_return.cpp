/*
 * Finds the register that holds a module's result from the last statement and, when that returns
 * "{}" or nil, from the one above it. The line index handed back is that of the statement naming
 * the register, which need not be the return.
 */
#include <cstdint>

#include "common/unicode.h"
#include "decompiler/text/generated_names.h"
#include "decompiler/naming/script_mode_rules.h"

namespace mordwyn::decompiler::naming {

ConstructorCall matchConstructorCall(std::string_view text, std::string_view prefix) {
  const std::size_t sep = text.find_first_of(".:");
  if (sep == std::string_view::npos || sep == 0) return {};
  const std::string_view reg = text.substr(0, sep);
  if (!text::isGeneratedRegName(reg, prefix)) return {};
  const std::string_view rest = text.substr(sep + 1);
  if (rest.substr(0, 4) != "new(" || text.back() != ')') return {};
  const std::size_t open = sep + 4;
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')') {
      --depth;
      if (depth == 0) {
        // The parenthesis that closes the call must end the text, so "v1.new(2).x()" gives no
        // match.
        if (i + 1 != text.size()) return {};
        return {std::string(reg), true};
      }
    }
  }
  return {};
}

ModuleReturn findModuleReturn(const text::LineDocument& document, std::string_view prefix) {
  // The last statement, and the one above it, past blank lines, gap
  // markers and comments.
  const auto lastStatement = [&](std::size_t before) { return document.previousLineWithin(before, SIZE_MAX); };
  const std::size_t last = lastStatement(document.size());
  if (last == text::LineDocument::none) return {};
  const std::string& line = document[last];
  // The line is tested with its indent, so a return inside a block does not count.
  if (!line.starts_with("return ")) return {};
  const std::string_view v = text::trimLineText(std::string_view(line).substr(7));
  const auto at = static_cast<std::ptrdiff_t>(last);
  if (text::isGeneratedRegName(v, prefix)) return {at, std::string(v)};
  if (ConstructorCall call = matchConstructorCall(v, prefix); call.matched) return {at, std::move(call.reg)};
  if (v == "{}" || v == "nil") {
    // With "v1.new(2)" above "return nil", the result is the upper line's index and v1, if v1
    // passes as a generated name. An indented line above is refused.
    const std::size_t above = lastStatement(last);
    if (above == text::LineDocument::none || document.indent(above) != 0) return {};
    if (ConstructorCall call = matchConstructorCall(document.trimmed(above), prefix); call.matched)
      return {static_cast<std::ptrdiff_t>(above), std::move(call.reg)};
  }
  return {};
}

}  // namespace mordwyn::decompiler::naming

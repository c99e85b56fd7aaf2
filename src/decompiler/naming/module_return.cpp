#include "common/unicode.h"
#include "decompiler/text/generated_names.h"
#include "decompiler/naming/script_mode_rules.h"

namespace mordwyn::decompiler::naming {

namespace {

bool startsWithBlank(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

// The index of the last line with visible text before `before`, or -1.
std::ptrdiff_t lastNonBlank(const text::Lines& lines, std::size_t before) {
  for (std::size_t i = before; i-- > 0;)
    if (!text::trimLineText(lines[i]).empty()) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

}  // namespace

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
        if (i + 1 != text.size()) return {};
        return {std::string(reg), true};
      }
    }
  }
  return {};
}

ModuleReturn findModuleReturn(const text::Lines& lines, std::string_view prefix) {
  const std::ptrdiff_t last = lastNonBlank(lines, lines.size());
  if (last < 0) return {};
  const std::string& line = lines[static_cast<std::size_t>(last)];
  if (startsWithBlank(line) || line.compare(0, 7, "return ") != 0) return {};
  const std::string_view v = text::trimLineText(std::string_view(line).substr(7));
  if (text::isGeneratedRegName(v, prefix)) return {last, std::string(v)};
  if (ConstructorCall call = matchConstructorCall(v, prefix); call.matched) return {last, std::move(call.reg)};
  if (v == "{}" || v == "nil") {
    const std::ptrdiff_t above = lastNonBlank(lines, static_cast<std::size_t>(last));
    if (above < 0) return {};
    const std::string& prev = lines[static_cast<std::size_t>(above)];
    if (startsWithBlank(prev)) return {};
    if (ConstructorCall call = matchConstructorCall(text::trimLineText(prev), prefix); call.matched)
      return {above, std::move(call.reg)};
  }
  return {};
}

}  // namespace mordwyn::decompiler::naming

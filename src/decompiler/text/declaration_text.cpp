/*
 * Reads declared names from one line's text as views into that text, so a returned name is valid
 * only while the line's storage is. Both declaration tests pass through stripNativeAttr, so an
 * attribute in front does not hide a name.
 */
#include "decompiler/text/declaration_text.h"

namespace mordwyn::decompiler::text {

NativeAttrStripped stripNativeAttr(std::string_view line) {
  constexpr std::string_view attr = "@native ";
  if (!line.starts_with(attr)) return {line, false};
  std::string_view rest = line.substr(attr.size());
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  return {rest, true};
}

std::string_view localFunctionName(std::string_view line) {
  constexpr std::string_view head = "local function ";
  const std::string_view rest = stripNativeAttr(line).rest;
  if (!rest.starts_with(head)) return {};
  const std::string_view after = rest.substr(head.size());
  const std::size_t paren = after.find('(');
  return paren == std::string_view::npos ? std::string_view{} : after.substr(0, paren);
}

bool localFuncDeclaresName(std::string_view line, std::string_view name) {
  // The empty name is refused first because localFunctionName returns an empty view for other
  // lines, which would compare equal.
  return !name.empty() && localFunctionName(line) == name;
}

bool localDeclaresName(std::string_view line, std::string_view name) {
  bool found = false;
  forEachLocalDeclared(line, [&](std::string_view piece) { found = found || piece == name; });
  return found;
}

}  // namespace mordwyn::decompiler::text

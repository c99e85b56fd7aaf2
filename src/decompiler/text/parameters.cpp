#include "decompiler/text/parameters.h"

#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::text {

namespace detail {

bool isIdentByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace detail

void extractParamNames(std::string_view text, TextSet& into) {
  detail::forEachParamName(text, [&into](std::string_view name) { into.emplace(name); });
}

StrippedLine stripParameters(std::string_view line) {
  StrippedLine out;
  if (line.find("function") == std::string_view::npos) {
    out.text = maskStringLiterals(line);
    return out;
  }
  out.hasFunction = true;
  const std::string masked = maskStringLiterals(line);
  detail::stripParameterLists(masked, out.text, [&out](std::string_view inner) { extractParamNames(inner, out.params); });
  return out;
}

std::vector<std::string> parameterLists(std::string_view line) {
  std::vector<std::string> lists;
  if (line.find("function") == std::string_view::npos) return lists;
  const std::string masked = maskStringLiterals(line);
  std::string stripped;
  detail::stripParameterLists(masked, stripped, [&lists](std::string_view inner) { lists.emplace_back(inner); });
  return lists;
}

}  // namespace mordwyn::decompiler::text

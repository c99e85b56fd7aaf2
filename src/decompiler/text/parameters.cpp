/*
 * Masks a line's string literals and empties its parameter lists, gathering the names they held
 * into a set.
 */
#include "decompiler/text/parameters.h"

#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::text {

void extractParamNames(std::string_view text, TextSet& into) {
  forEachParamName(text, [&into](std::string_view name) { into.emplace(name); });
}

StrippedLine stripParameters(std::string_view line) {
  StrippedLine out;
  if (line.find("function") == std::string_view::npos) {
    out.text = maskStringLiterals(line);
    return out;
  }
  // The test reads the raw line, so the word inside a string literal sets this too.
  out.hasFunction = true;
  const std::string masked = maskStringLiterals(line);
  detail::stripParameterLists(masked, out.text, [&out](std::string_view inner) { extractParamNames(inner, out.params); });
  return out;
}

}  // namespace mordwyn::decompiler::text

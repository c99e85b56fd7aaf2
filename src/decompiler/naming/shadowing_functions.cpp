/*
 * Consumes a line from left to right, cutting it at function headers that list the old name as a
 * parameter. Renaming t to u turns "f(t, function(t) return t end, t)" into "f(u, function(t)
 * return t end, u)".
 */
#include "decompiler/naming/shadowing_functions.h"

#include <optional>

#include "decompiler/passes/line_helpers.h"
#include "decompiler/text/function_header.h"

namespace mordwyn::decompiler::naming {

std::string renameOutsideShadowingFunctions(std::string_view line, std::string_view oldName, std::string_view newName) {
  std::string out;
  while (true) {
    const std::optional<text::FunctionHeader> h = text::headerListingParam(line, oldName);
    if (!h) return out + passes::replaceIdentInLine(line, oldName, newName);
    out += passes::replaceIdentInLine(line.substr(0, h->keyword), oldName, newName);
    // 8 is the length of "function", so the name, empty for an anonymous function, runs from here
    // to the opening parenthesis.
    const std::size_t nameStart = h->keyword + 8;
    out += line.substr(h->keyword, 8);
    // `local function f(...)` declares its name; any other header assigns it.
    const std::string_view name = line.substr(nameStart, h->open - nameStart);
    if (line.substr(0, h->keyword).ends_with("local "))
      out += name;
    else
      out += passes::replaceIdentInLine(name, oldName, newName);
    const std::size_t end = text::functionBodyEnd(line, h->close + 1);
    if (end == std::string_view::npos) return out + std::string(line.substr(h->open));
    out += line.substr(h->open, end - h->open);
    // The text after the body goes through the loop again, as it may hold further such functions.
    line = line.substr(end);
  }
}

std::string renameOutsideShadowingFunctionsFrom(std::string_view line, std::size_t at, std::string_view oldName,
                                                std::string_view newName) {
  if (at >= line.size()) return std::string(line);
  std::string out(line.substr(0, at));
  // The scan sees only the text from at on, so a function header starting before it shields
  // nothing.
  out += renameOutsideShadowingFunctions(line.substr(at), oldName, newName);
  return out;
}

}  // namespace mordwyn::decompiler::naming

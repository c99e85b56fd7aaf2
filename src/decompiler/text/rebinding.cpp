/*
 * Finds how one line rebinds a name, and the line ranges where the new binding holds or the outer
 * one is still read. The declaring forms are tried in turn and the first match wins. Parameters
 * are checked apart from them, so one line can report both.
 */
#include "decompiler/text/rebinding.h"

#include <algorithm>

#include "decompiler/text/function_header.h"

namespace mordwyn::decompiler::text {

Rebinding readRebinding(const LineDocument& document, std::size_t li, std::string_view name) {
  Rebinding out;
  // Keeps this value when no parameter list holds the name or the body closes on this line.
  out.parameterEnd = li + 1;
  if (name.empty() || li >= document.size() || document.blank(li)) return out;
  const std::string_view line = document[li];
  const Statement& statement = document.statement(li);
  const std::size_t indent = document.indent(li);
  const auto depth = static_cast<std::ptrdiff_t>(indent);
  if (document.localFunctionName(li) == name) {
    out.declares = Declares::localFunction;
    // Starts on the line itself, so a recursive call in the body means this function.
    out.scopeBegin = li;
    out.scopeEnd = document.blockEnd(li, depth);
    out.outerEnd = li + 1;
  } else if (document.declaresLocal(li, name)) {
    out.declares = Declares::local;
    // In `local x = x + 1` the right-hand x is still the outer one, so the new scope opens only
    // where the statement ends.
    out.outerEnd = document.statementEnd(li, indent);
    out.scopeBegin = out.outerEnd;
    out.scopeEnd = document.blockEnd(li, depth);
    if (statement.hasValue()) out.outerFrom = statement.equals + 1;
  } else if (document.loopBinds(li, name)) {
    const std::size_t last = document.headerLastLine(li);
    out.declares = Declares::loopVariable;
    out.scopeBegin = last + 1;
    out.scopeEnd = document.blockEnd(last, depth + 4);
    out.outerFrom = statement.value.begin;
    out.outerEnd = last + 1;
  }
  if (line.find("function") == std::string_view::npos) return out;
  // One header whose body stays open is enough: the lines below are its body.
  bool open = false;
  forEachFunctionHeader(line, [&](const FunctionHeader& h) {
    bool lists = false;
    forEachParamName(h.params(line), [&](std::string_view p) { lists = lists || p == name; });
    if (!lists) return true;
    out.parameter = true;
    open = bodyStaysOpen(line, h);
    return !open;
  });
  if (open) out.parameterEnd = document.blockEnd(li, depth + 4);
  return out;
}

}  // namespace mordwyn::decompiler::text

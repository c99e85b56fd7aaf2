#include "decompiler/passes/visible_locals.h"

#include "decompiler/text/enclosing_levels.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

VisibleLocals::VisibleLocals(const text::LineDocument& document) : document_(document) {}

// Whether line x, which encloses the line `inner` below it, binds the name
// there: a parameter of a function on it, or a variable of a for loop it
// opens.
bool VisibleLocals::enclosingLineBinds(std::size_t x, std::size_t inner, std::string_view name) const {
  const std::string_view line = document_[x];
  if (line.find(name) == std::string_view::npos) {
    // The closing line of a header over several lines: the loop's
    // variables stand on its first line.
    const std::size_t first = document_.headerFirstLine(x);
    return first != x && document_.loopBinds(first, name);
  }
  if (line.find("function") != std::string_view::npos && text::stripParameters(line).params.contains(name)) return true;
  // Inside the header itself the loop's variables are not bound yet.
  return document_.loopBinds(x, name) && document_.headerLastLine(x) < inner;
}

bool VisibleLocals::isDeclared(std::size_t i, std::size_t n, std::string_view name) const {
  const text::LocalDeclarations& locals = document_.locals();
  bool declared = false;
  text::forEachEnclosingLevel(document_, i, n, [&](const text::EnclosingLevel& level) {
    if (locals.lastAt(name, level.indent, level.from(), level.before, false) != text::LocalDeclarations::none) {
      declared = true;
    } else if (!level.top()) {
      declared = enclosingLineBinds(level.headerLast, level.before, name) ||
                 document_.declaresLocal(level.headerLast, name);
    }
    return !declared;
  });
  return declared;
}

}  // namespace mordwyn::decompiler::passes

#include "decompiler/passes/visible_locals.h"

#include <algorithm>

#include "decompiler/text/declaration_text.h"
#include "decompiler/text/for_header.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

namespace {

constexpr std::size_t none = text::LineDocument::none;

}  // namespace

VisibleLocals::VisibleLocals(const text::LineDocument& document)
    : document_(document), cursor_(document), declarations_(document.lines()) {}

void VisibleLocals::follow() {
  if (cursor_.follow(document_, [&](std::size_t li) { declarations_.refresh(document_.lines(), li); })) return;
  declarations_ = DeclarationIndex(document_.lines());
  cursor_ = text::DocumentCursor(document_);
}

// Whether line x, which encloses the line `inner` below it, binds the name
// there: a parameter of a function on it, or a variable of a for loop it
// opens.
bool VisibleLocals::enclosingLineBinds(std::size_t x, std::size_t inner, std::string_view name) const {
  const std::string_view line = document_[x];
  if (line.find(name) == std::string_view::npos) {
    // The closing line of a header over several lines: the loop's
    // variables stand on its first line.
    const std::size_t first = document_.headerFirstLine(x);
    return first != x && text::forHeaderBinds(document_.trimmed(first), name);
  }
  if (line.find("function") != std::string_view::npos && text::stripParameters(line).params.contains(name)) return true;
  // Inside the header itself the loop's variables are not bound yet.
  return text::forHeaderBinds(document_.trimmed(x), name) && document_.headerLastLine(x) < inner;
}

bool VisibleLocals::isDeclared(std::size_t i, std::size_t n, std::string_view name) {
  follow();
  std::size_t cur = std::min(i, document_.size());
  std::size_t level = n;
  while (true) {
    // Lines between the nearest enclosing line and cur lie at the level or
    // deeper; only those at the level can declare the name.
    const std::size_t enclosing = level == 0 ? none : document_.previousLineWithin(cur, level - 1);
    const std::size_t from = enclosing == none ? 0 : enclosing + 1;
    if (declarations_.lastAt(document_.lines(), name, level, from, cur, false)) return true;
    if (enclosing == none) return false;
    if (enclosingLineBinds(enclosing, cur, name)) return true;
    level = document_.indent(enclosing);
    if (text::localDeclaresName(document_.trimmed(enclosing), name)) return true;
    // The walk goes on from the first line of a header over several lines.
    cur = document_.headerFirstLine(enclosing);
  }
}

}  // namespace mordwyn::decompiler::passes

#include "decompiler/passes/visible_locals.h"

#include "common/unicode.h"
#include "decompiler/passes/line_helpers.h"

namespace mordwyn::decompiler::passes {

namespace {

std::vector<std::ptrdiff_t> nonBlankIndents(const text::Lines& lines) {
  std::vector<std::ptrdiff_t> values(lines.size(), text::IndentTree::ignored);
  for (std::size_t j = 0; j < lines.size(); ++j)
    if (!text::trimLineText(lines[j]).empty()) values[j] = static_cast<std::ptrdiff_t>(text::indentOf(lines[j]));
  return values;
}

}  // namespace

VisibleLocalIndex::VisibleLocalIndex(const text::Lines& lines) : tree_(nonBlankIndents(lines)), declarations_(lines) {}

bool VisibleLocalIndex::isDeclared(const text::Lines& lines, std::size_t i, std::size_t n, std::string_view name) {
  std::size_t cur = std::min(i, lines.size());
  auto level = static_cast<std::ptrdiff_t>(n);
  while (true) {
    // Lines between the nearest enclosing line and cur lie at the level or
    // deeper; only those at the level that mention the name can declare it.
    const std::size_t enclosing = tree_.lastBelow(cur, level);
    const std::size_t from = enclosing < tree_.size() ? enclosing + 1 : 0;
    if (level >= 0 && declarations_.lastAt(lines, name, static_cast<std::size_t>(level), from, cur, false)) return true;
    if (enclosing >= tree_.size()) return false;
    const std::string_view line = lines[enclosing];
    const std::string_view t = text::trimLineText(line);
    if (detail::enclosingLineBinds(lines, enclosing, cur, name)) return true;
    level = tree_.value(enclosing);
    if (text::localDeclaresName(t, name)) return true;
    // The walk goes on from the first line of a header over several lines.
    cur = text::headerFirstLine(lines, enclosing);
  }
}

}  // namespace mordwyn::decompiler::passes

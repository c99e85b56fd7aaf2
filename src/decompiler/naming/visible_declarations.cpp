#include "decompiler/naming/visible_declarations.h"

#include <algorithm>

#include "common/unicode.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/text/declaration_text.h"
#include "decompiler/text/enclosing_levels.h"
#include "decompiler/text/for_header.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

namespace {

// An enclosing header's parameters and loop variables, and its own locals.
void addEnclosingNames(const text::LineDocument& document, std::size_t li, std::string_view base, text::TextSet& used) {
  const std::string_view line = document[li];
  const std::string_view text = document.trimmed(li);
  if (contains(line, "function")) {
    for (const std::string& param : text::stripParameters(line).params)
      if (param.starts_with(base)) used.insert(param);
  }
  if (text::ForHeader header; document.kind(li) == text::StatementKind::forHeader && text::readForHeader(text, header))
    for (const std::string_view v : header.variables)
      if (v.starts_with(base)) used.emplace(v);
  if (const std::string_view name = text::localFunctionName(text); !name.empty() && name.starts_with(base))
    used.emplace(name);
  text::forEachLocalDeclared(text, [&](std::string_view name) {
    if (!name.empty() && name.starts_with(base)) used.emplace(name);
  });
}

// One level of the walk up from a line: the locals at `indent` on the
// lines after `after` (none: from the start) and before `before`.
struct Level {
  std::size_t indent;
  std::size_t after;
  std::size_t before;
};

}  // namespace

VisibleDeclarations::VisibleDeclarations(const text::LineDocument& document) : document_(document) {}

std::size_t VisibleDeclarations::lastLocalDeclaring(std::string_view name, std::size_t indent, std::size_t after,
                                                    std::size_t before) const {
  const std::size_t from = after == text::LineDocument::none ? 0 : after + 1;
  const std::size_t li = document_.locals().lastAt(name, indent, from, before, false);
  return li == text::LocalDeclarations::none ? text::LineDocument::none : li;
}

bool VisibleDeclarations::collect(std::string_view base, std::size_t start, std::size_t indent,
                                  text::TextSet& used) const {
  // The walk up: at each level the locals after the enclosing header, then
  // the header itself, whose indent is the next level.
  std::vector<Level> levels;
  text::forEachEnclosingLevel(document_, start, indent, [&](const text::EnclosingLevel& level) {
    levels.push_back({level.indent, level.headerLast, level.before});
    if (!level.top()) addEnclosingNames(document_, level.header, base, used);
    return true;
  });
  const text::LocalDeclarations& locals = document_.locals();
  std::size_t seen = 0;
  for (auto it = locals.firstStartingWith(base); it != locals.end() && it->first.starts_with(base); ++it) {
    // A name's entries ascend by indent, then line: one group per indent.
    const std::vector<text::LocalDeclarations::Entry>& entries = it->second;
    for (auto group = entries.begin(); group != entries.end();) {
      const std::size_t m = group->indent;
      auto next = group;
      while (next != entries.end() && next->indent == m) ++next;
      if (++seen > maxNamesPerLookup || used.size() > maxNamesPerLookup) return false;
      // Levels run from the deepest indent down.
      const auto lv = std::lower_bound(levels.begin(), levels.end(), m,
                                       [](const Level& l, std::size_t want) { return l.indent > want; });
      if (lv != levels.end() && lv->indent == m) {
        const auto first =
            lv->after == text::LineDocument::none
                ? group
                : std::upper_bound(group, next, lv->after,
                                   [](std::size_t line, const text::LocalDeclarations::Entry& e) { return line < e.line; });
        if (first != next && first->line < lv->before) used.insert(it->first);
      }
      group = next;
    }
  }
  return true;
}

}  // namespace mordwyn::decompiler::naming

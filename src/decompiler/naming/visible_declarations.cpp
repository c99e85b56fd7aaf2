#include "decompiler/naming/visible_declarations.h"

#include <algorithm>
#include <vector>

#include "common/unicode.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/text/enclosing_levels.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

namespace {

// An enclosing header's parameters and loop variables, and its own locals.
void addEnclosingNames(const text::LineDocument& document, std::size_t li, std::string_view base, text::TextSet& used) {
  const std::string_view line = document[li];
  if (contains(line, "function")) {
    for (const std::string& param : text::stripParameters(line).params)
      if (param.starts_with(base)) used.insert(param);
  }
  if (document.kind(li) == text::StatementKind::forHeader)
    document.forEachListed(li, [&](const text::ListedName& v) {
      if (v.name.starts_with(base)) used.emplace(v.name);
    });
  document.forEachLocalName(li, [&](std::string_view name, bool) {
    if (name.starts_with(base)) used.emplace(name);
  });
}

}  // namespace

bool collectVisibleNames(const text::LineDocument& document, std::string_view base, std::size_t start,
                         std::size_t indent, text::TextSet& used) {
  // The walk up: at each level the locals after the enclosing header, then
  // the header itself, whose indent is the next level.
  std::vector<text::EnclosingLevel> levels;
  text::forEachEnclosingLevel(document, start, indent, [&](const text::EnclosingLevel& level) {
    levels.push_back(level);
    if (!level.top()) addEnclosingNames(document, level.header, base, used);
    return true;
  });
  const text::LocalDeclarations& locals = document.locals();
  std::size_t seen = 0;
  for (auto it = locals.firstStartingWith(base); it != locals.end() && it->first.starts_with(base); ++it) {
    // A name's entries ascend by indent, then line: one group per indent.
    const std::vector<text::LocalDeclarations::Entry>& entries = it->second;
    for (auto group = entries.begin(); group != entries.end();) {
      const std::size_t m = group->indent;
      auto next = group;
      while (next != entries.end() && next->indent == m) ++next;
      if (++seen > maxVisibleNamesPerLookup || used.size() > maxVisibleNamesPerLookup) return false;
      // Levels run from the deepest indent down.
      const auto lv = std::lower_bound(levels.begin(), levels.end(), m,
                                       [](const text::EnclosingLevel& l, std::size_t want) { return l.indent > want; });
      if (lv != levels.end() && lv->indent == m) {
        const auto first = std::lower_bound(group, next, lv->from(), [](const text::LocalDeclarations::Entry& e,
                                                                        std::size_t from) { return e.line < from; });
        if (first != next && first->line < lv->before) used.insert(it->first);
      }
      group = next;
    }
  }
  return true;
}

}  // namespace mordwyn::decompiler::naming

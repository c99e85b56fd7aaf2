/*
 * Keeps, for each local name, a vector of entries sorted by indent and then line, which the two
 * lookups search by bisection before a short scan. The constructor fills it from the whole
 * document, while addLine, removeLine and renumber keep that order without sorting again. Since
 * removeLine asks the document for the line's names and indent, it must run while the line still
 * holds what was indexed.
 */
#include "decompiler/text/declaration_index.h"

#include <algorithm>

#include "decompiler/text/line_document.h"

namespace mordwyn::decompiler::text {

LocalDeclarations::LocalDeclarations(const LineDocument& document) {
  for (std::size_t li = 0; li < document.size(); ++li) {
    document.forEachLocalName(li, [&](std::string_view name, bool function) {
      auto it = byName_.find(name);
      if (it == byName_.end()) it = byName_.emplace(std::string(name), std::vector<Entry>{}).first;
      it->second.push_back({document.indent(li), li, function});
    });
  }
  for (auto& [name, entries] : byName_) {
    std::sort(entries.begin(), entries.end());
    // A line declaring one name twice ("local a, a") keeps one entry.
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const Entry& a, const Entry& b) { return a.indent == b.indent && a.line == b.line; }),
                  entries.end());
  }
}

void LocalDeclarations::addLine(const LineDocument& document, std::size_t li) {
  document.forEachLocalName(li, [&](std::string_view name, bool function) {
    auto it = byName_.find(name);
    if (it == byName_.end()) it = byName_.emplace(std::string(name), std::vector<Entry>{}).first;
    std::vector<Entry>& entries = it->second;
    const Entry entry{document.indent(li), li, function};
    const auto at = std::lower_bound(entries.begin(), entries.end(), entry);
    if (at == entries.end() || at->indent != entry.indent || at->line != li) entries.insert(at, entry);
  });
}

void LocalDeclarations::removeLine(const LineDocument& document, std::size_t li) {
  document.forEachLocalName(li, [&](std::string_view name, bool) {
    const auto it = byName_.find(name);
    if (it == byName_.end()) return;
    std::vector<Entry>& entries = it->second;
    const auto at = std::lower_bound(entries.begin(), entries.end(), Entry{document.indent(li), li, false});
    if (at != entries.end() && at->indent == document.indent(li) && at->line == li) entries.erase(at);
  });
}

void LocalDeclarations::renumber(const std::vector<std::size_t>& moved, std::size_t gone) {
  for (auto& [name, entries] : byName_) {
    std::size_t kept = 0;
    for (const Entry& entry : entries) {
      const std::size_t to = entry.line < moved.size() ? moved[entry.line] : gone;
      if (to != gone) entries[kept++] = {entry.indent, to, entry.function};
    }
    entries.resize(kept);
  }
}

std::size_t LocalDeclarations::lastAt(std::string_view name, std::size_t n, std::size_t from, std::size_t before,
                                      bool withFunctions) const {
  const auto it = byName_.find(name);
  if (it == byName_.end() || from >= before) return none;
  const std::vector<Entry>& entries = it->second;
  auto at = std::lower_bound(entries.begin(), entries.end(), Entry{n, before, false});
  while (at != entries.begin()) {
    --at;
    // The sort order puts every remaining entry even further out of range, so the walk can stop
    // here.
    if (at->indent != n || at->line < from) return none;
    if (!at->function || withFunctions) return at->line;
  }
  return none;
}

std::size_t LocalDeclarations::firstAt(std::string_view name, std::size_t n, std::size_t from, std::size_t before,
                                       bool withFunctions) const {
  const auto it = byName_.find(name);
  if (it == byName_.end() || from >= before) return none;
  const std::vector<Entry>& entries = it->second;
  for (auto at = std::lower_bound(entries.begin(), entries.end(), Entry{n, from, false});
       at != entries.end() && at->indent == n && at->line < before; ++at)
    if (!at->function || withFunctions) return at->line;
  return none;
}

}  // namespace mordwyn::decompiler::text

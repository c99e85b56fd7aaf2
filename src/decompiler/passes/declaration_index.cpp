/*
 * Keeps, for each name, a list of (indent, line) entries ordered by indent and then by line, and
 * answers nearest-declaration queries from it. The constructor fills the lists in one pass and
 * sorts them at the end, while refresh inserts into lists already in order. The entries are only
 * candidates: lastAt reads the live line again before returning it and erases those that have gone
 * stale, so a lookup can change the index.
 */
#include "decompiler/passes/declaration_index.h"

#include <algorithm>

#include "common/unicode.h"
#include "decompiler/passes/line_helpers.h"

namespace mordwyn::decompiler::passes {

namespace {


// Every name the trimmed line may declare, read the way localDeclaresName
// and localFuncDeclaresName read it (answers are checked with them again).
template <class F>
void forEachDeclaredName(std::string_view trimmed, F&& f) {
  const std::string_view rest = text::stripNativeAttr(trimmed).rest;
  if (rest.starts_with("local function ")) {
    const std::string_view after = rest.substr(15);
    const std::size_t paren = after.find('(');
    if (paren != std::string_view::npos && paren > 0) f(after.substr(0, paren));
    return;
  }
  if (!rest.starts_with("local ")) return;
  std::string_view names = rest.substr(6);
  // Without "=" the whole rest is the name list. "local a: number, b = 1" yields a and b, each
  // piece being cut at its colon.
  names = names.substr(0, names.find('='));
  while (true) {
    const std::size_t comma = names.find(',');
    std::string_view piece = text::trimLineText(names.substr(0, comma));
    piece = text::trimLineText(piece.substr(0, piece.find(':')));
    if (!piece.empty()) f(piece);
    if (comma == std::string_view::npos) return;
    names.remove_prefix(comma + 1);
  }
}

}  // namespace

DeclarationIndex::DeclarationIndex(const text::Lines& lines) {
  for (std::size_t j = 0; j < lines.size(); ++j) {
    const std::string_view trimmed = text::trimLineText(lines[j]);
    if (trimmed.find("local ") == std::string_view::npos) continue;
    const Entry entry{text::indentOf(lines[j]), j};
    forEachDeclaredName(trimmed, [&](std::string_view name) { add(name, entry, false); });
  }
  for (auto& [name, entries] : byName_) {
    // Lines arrive in order but their indents mix, so the binary searches need this sort; "local
    // x, x" records one entry twice, which unique removes.
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  }
}

void DeclarationIndex::add(std::string_view name, Entry entry, bool sorted) {
  auto it = byName_.find(name);
  if (it == byName_.end()) it = byName_.emplace(std::string(name), std::vector<Entry>{}).first;
  std::vector<Entry>& entries = it->second;
  if (!sorted) {
    entries.push_back(entry);
    return;
  }
  const auto at = std::lower_bound(entries.begin(), entries.end(), entry);
  if (at == entries.end() || !(*at == entry)) entries.insert(at, entry);
}

void DeclarationIndex::refresh(const text::Lines& lines, std::size_t line) {
  if (line >= lines.size()) return;
  const std::string_view trimmed = text::trimLineText(lines[line]);
  const Entry entry{text::indentOf(lines[line]), line};
  forEachDeclaredName(trimmed, [&](std::string_view name) { add(name, entry, true); });
}

std::optional<std::size_t> DeclarationIndex::lastAt(const text::Lines& lines, std::string_view name, std::size_t n,
                                                    std::size_t from, std::size_t before, bool withFunctions) {
  const auto it = byName_.find(name);
  if (it == byName_.end() || from >= before) return std::nullopt;
  std::vector<Entry>& entries = it->second;
  // The search lands just past the last candidate, since before is exclusive. With entries (0,2),
  // (4,3), (4,9), n = 4 and before = 9, it stops at (4,9) and the first step back reads (4,3).
  auto at = std::lower_bound(entries.begin(), entries.end(), Entry{n, before});
  while (at != entries.begin()) {
    --at;
    if (at->indent != n || at->line < from) return std::nullopt;
    const std::size_t x = at->line;
    if (x >= lines.size() || text::indentOf(lines[x]) != n) {
      // erase returns the entry after the removed one, so the next decrement reaches the one
      // before it and skips nothing.
      at = entries.erase(at);
      continue;
    }
    const std::string_view trimmed = text::trimLineText(lines[x]);
    if (text::localDeclaresName(trimmed, name)) return x;
    if (text::localFuncDeclaresName(trimmed, name)) {
      if (withFunctions) return x;
      // The entry is still true, so it stays for queries that accept functions.
      continue;
    }
    at = entries.erase(at);  // renamed since: it declares something else now
  }
  return std::nullopt;
}

}  // namespace mordwyn::decompiler::passes

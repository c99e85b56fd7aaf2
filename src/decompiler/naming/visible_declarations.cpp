#include "decompiler/naming/visible_declarations.h"

#include <algorithm>

#include "common/unicode.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/text/declaration_text.h"
#include "decompiler/text/for_header.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

namespace {

// The names a local statement declares: a local function's name, or each
// comma-separated piece before the "=", as written.
template <class Add>
void forEachLocalName(std::string_view text, Add&& add) {
  if (!text.starts_with("local ")) return;
  const std::string_view rest = text.substr(6);
  if (rest.starts_with("function ")) {
    const std::string_view afterKeyword = rest.substr(9);
    const std::size_t open = afterKeyword.find('(');
    if (open == std::string_view::npos || open == 0) return;
    add(text::trimLineText(afterKeyword.substr(0, open)));
    return;
  }
  for (std::string_view piece : splitCommas(rest.substr(0, rest.find('=')))) add(piece);
}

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
  forEachLocalName(text, [&](std::string_view name) {
    if (name.starts_with(base)) used.emplace(name);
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

VisibleDeclarations::VisibleDeclarations(const text::LineDocument& document) : document_(document) { build(); }

void VisibleDeclarations::build() {
  locals_.clear();
  declared_.clear();
  listed_.assign(document_.size(), {});
  for (std::size_t li = 0; li < document_.size(); ++li) addLine(li);
  cursor_ = text::DocumentCursor(document_);
}

void VisibleDeclarations::follow() {
  if (!cursor_.follow(document_, [&](std::size_t li) {
        removeLine(li);
        addLine(li);
      }))
    build();
}

void VisibleDeclarations::addLine(std::size_t li) {
  if (document_.passedOver(li)) return;
  const std::string_view text = document_.trimmed(li);
  if (!contains(text, "local ")) return;
  const std::size_t indent = document_.indent(li);
  auto record = [&](Index& index, std::string_view name) {
    const auto entry = index.try_emplace(Key{std::string(name), indent}).first;
    const auto pos = std::lower_bound(entry->second.begin(), entry->second.end(), li);
    if (pos != entry->second.end() && *pos == li) return;
    entry->second.insert(pos, li);
    listed_[li].push_back(entry);
  };
  forEachLocalName(text, [&](std::string_view name) { record(locals_, name); });
  text::forEachLocalDeclared(text, [&](std::string_view name) { record(declared_, name); });
}

void VisibleDeclarations::removeLine(std::size_t li) {
  for (const Index::iterator entry : listed_[li]) {
    std::vector<std::size_t>& at = entry->second;
    const auto pos = std::lower_bound(at.begin(), at.end(), li);
    if (pos != at.end() && *pos == li) at.erase(pos);
  }
  listed_[li].clear();
}

std::size_t VisibleDeclarations::lastLocalDeclaring(std::string_view name, std::size_t indent, std::size_t after,
                                                    std::size_t before) {
  follow();
  const auto found = declared_.find(Key{std::string(name), indent});
  if (found == declared_.end()) return text::LineDocument::none;
  const std::vector<std::size_t>& at = found->second;
  const auto it = std::lower_bound(at.begin(), at.end(), before);
  if (it == at.begin()) return text::LineDocument::none;
  const std::size_t li = *std::prev(it);
  return after != text::LineDocument::none && li <= after ? text::LineDocument::none : li;
}

bool VisibleDeclarations::collect(std::string_view base, std::size_t start, std::size_t indent, text::TextSet& used) {
  follow();
  start = std::min(start, document_.size());
  // The walk up: at each level the locals after the enclosing header, then
  // the header itself, whose indent is the next level.
  std::vector<Level> levels;
  std::size_t bound = indent, before = start;
  while (true) {
    std::size_t header = bound == 0 ? text::LineDocument::none : document_.previousLineWithin(before, bound - 1);
    if (header != text::LineDocument::none) header = document_.headerFirstLine(header);
    levels.push_back({bound, header, before});
    if (header == text::LineDocument::none) break;
    addEnclosingNames(document_, header, base, used);
    bound = document_.indent(header);
    before = header;
  }
  std::size_t seen = 0;
  for (auto it = locals_.lower_bound({std::string(base), 0}); it != locals_.end() && it->first.first.starts_with(base);
       ++it) {
    if (it->second.empty()) continue;
    if (++seen > maxNamesPerLookup || used.size() > maxNamesPerLookup) return false;
    const std::size_t m = it->first.second;
    // Levels run from the deepest indent down.
    const auto lv = std::lower_bound(levels.begin(), levels.end(), m,
                                     [](const Level& l, std::size_t want) { return l.indent > want; });
    if (lv == levels.end() || lv->indent != m) continue;
    const std::vector<std::size_t>& at = it->second;
    const auto first = lv->after == text::LineDocument::none ? at.begin() : std::upper_bound(at.begin(), at.end(), lv->after);
    if (first != at.end() && *first < lv->before) used.insert(it->first.first);
  }
  return true;
}

}  // namespace mordwyn::decompiler::naming

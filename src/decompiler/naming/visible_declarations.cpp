#include "decompiler/naming/visible_declarations.h"

#include <algorithm>

#include "common/unicode.h"
#include "decompiler/naming/loop_headers.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/passes/line_helpers.h"

namespace mordwyn::decompiler {

using namespace naming_detail;

namespace {

// The names a local statement declares: a local function's name, or each
// comma-separated piece before the "=", as written.
template <class Add>
void forEachLocalName(std::string_view text, Add&& add) {
  if (!startsWith(text, "local ")) return;
  const std::string_view rest = text.substr(6);
  if (startsWith(rest, "function ")) {
    const std::string_view afterKeyword = rest.substr(9);
    const std::size_t open = afterKeyword.find('(');
    if (open == std::string_view::npos || open == 0) return;
    add(trimWhiteSpace(afterKeyword.substr(0, open)));
    return;
  }
  for (std::string_view piece : splitCommas(rest.substr(0, rest.find('=')))) add(piece);
}

// An enclosing header's parameters and loop variables, and its own locals.
void addEnclosingNames(std::string_view line, std::string_view base, TextSet& used) {
  const std::string_view text = trimmedLine(line);
  if (contains(line, "function")) {
    for (const std::string& param : stripParameters(line).params)
      if (startsWith(param, base)) used.insert(param);
  }
  if (startsWith(text, "for ")) {
    forHeader header;
    if (forLineVariables(text, header))
      for (const std::string& v : header.variables)
        if (startsWith(v, base)) used.insert(v);
  }
  forEachLocalName(text, [&](std::string_view name) {
    if (startsWith(name, base)) used.emplace(name);
  });
}

// One level of the walk up from a line: the locals at `indent` on the
// lines after `after` (none: from the start) and before `before`.
struct level {
  std::size_t indent;
  std::size_t after;
  std::size_t before;
};

}  // namespace

VisibleDeclarations::VisibleDeclarations(const Lines& lines, const LineDocument& document) : document_(document) {
  headersBefore_.assign(lines.size() + 1, 0);
  for (std::size_t li = 0; li < lines.size(); ++li) {
    noteLine(lines, li);
    const std::string_view t = trimmedLine(lines[li]);
    headersBefore_[li + 1] = headersBefore_[li] + ((contains(t, "function(") || isFuncDeclHeader(t)) ? 1 : 0);
  }
}

std::size_t VisibleDeclarations::lastLocalDeclaring(const Lines& lines, std::string_view name, std::size_t indent,
                                                    std::size_t after, std::size_t before) const {
  const auto found = declared_.find(std::pair<std::string, std::size_t>{std::string(name), indent});
  if (found == declared_.end()) return LineDocument::none;
  const std::vector<std::size_t>& at = found->second;
  for (auto it = std::lower_bound(at.begin(), at.end(), before); it != at.begin();) {
    --it;
    if (after != LineDocument::none && *it <= after) break;
    if (*it < lines.size() && localDeclaresName(trimmedLine(lines[*it]), name)) return *it;
  }
  return LineDocument::none;
}

bool VisibleDeclarations::anyFunctionHeader(std::size_t from, std::size_t to) const {
  to = std::min(to, headersBefore_.size() - 1);
  return from < to && headersBefore_[to] > headersBefore_[from];
}

void VisibleDeclarations::noteLine(const Lines& lines, std::size_t li) {
  if (li >= lines.size() || document_.passedOver(li)) return;
  const std::string_view text = trimmedLine(lines[li]);
  auto record = [&](auto& index, std::string_view name) {
    std::vector<std::size_t>& at = index[{std::string(name), document_.indent(li)}];
    const auto pos = std::lower_bound(at.begin(), at.end(), li);
    if (pos == at.end() || *pos != li) at.insert(pos, li);
  };
  forEachLocalName(text, [&](std::string_view name) { record(locals_, name); });
  const std::string_view declaration = stripNativeAttr(text).rest;
  if (startsWith(declaration, "local ") && !startsWith(declaration, "local function ")) {
    const std::string_view names = declaration.substr(6);
    for (std::string_view piece : splitCommas(names.substr(0, names.find('='))))
      record(declared_, trimWhiteSpace(piece.substr(0, piece.find(':'))));
  }
}

void VisibleDeclarations::noteRenamed(const Lines& lines, std::size_t from, std::size_t to, std::string_view name,
                                      const std::vector<std::size_t>* renamedLines) {
  to = std::min(to, lines.size());
  auto note = [&](std::size_t li) {
    if (contains(lines[li], name) && contains(lines[li], "local ")) noteLine(lines, li);
    return true;
  };
  if (from < to) note(from);
  visitLines(renamedLines, from + 1, to, note);
}

bool VisibleDeclarations::collect(const Lines& lines, std::string_view base, std::size_t start, std::size_t indent,
                                  TextSet& used) const {
  start = std::min(start, lines.size());
  // The walk up: at each level the locals after the enclosing header, then
  // the header itself, whose indent is the next level.
  std::vector<level> levels;
  std::size_t bound = indent, before = start;
  while (true) {
    std::size_t header = bound == 0 ? LineDocument::none : document_.previousLineWithin(before, bound - 1);
    if (header != LineDocument::none) header = document_.headerFirstLine(lines, header);
    levels.push_back({bound, header, before});
    if (header == LineDocument::none) break;
    addEnclosingNames(lines[header], base, used);
    bound = document_.indent(header);
    before = header;
  }
  std::size_t seen = 0;
  for (auto it = locals_.lower_bound({std::string(base), 0}); it != locals_.end() && startsWith(it->first.first, base);
       ++it) {
    if (++seen > maxNamesPerLookup || used.size() > maxNamesPerLookup) return false;
    const std::size_t m = it->first.second;
    // Levels run from the deepest indent down.
    const auto lv = std::lower_bound(levels.begin(), levels.end(), m,
                                     [](const level& l, std::size_t want) { return l.indent > want; });
    if (lv == levels.end() || lv->indent != m) continue;
    const std::vector<std::size_t>& at = it->second;
    const auto first = lv->after == LineDocument::none ? at.begin() : std::upper_bound(at.begin(), at.end(), lv->after);
    if (first != at.end() && *first < lv->before) used.insert(it->first.first);
  }
  return true;
}

}  // namespace mordwyn::decompiler

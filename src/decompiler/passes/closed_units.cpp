#include "decompiler/passes/closed_units.h"

#include <algorithm>
#include <utility>

#include "decompiler/passes/line_helpers.h"
#include "decompiler/text/generated_names.h"

namespace mordwyn::decompiler::passes {

namespace {

// The body's lines start four spaces below the header.
constexpr std::size_t kBodyIndent = 4;

// The line with `pad` more spaces (an empty line stays empty).
std::string padded(std::string line, std::size_t pad) {
  if (pad > 0 && !line.empty()) line.insert(0, pad, ' ');
  return line;
}
// The same for a line that stays where it is: written once, at its size.
std::string paddedCopy(std::string_view line, std::size_t pad) {
  if (pad == 0 || line.empty()) return std::string(line);
  std::string out;
  out.reserve(pad + line.size());
  out.append(pad, ' ');
  out.append(line);
  return out;
}

// A body line moved from where the unit's body stands up to a placeholder
// at `indent` < 4: the line loses up to 4 - indent spaces, as many as it has.
std::string raised(std::string line, std::size_t indent) {
  if (!line.empty()) line.erase(0, std::min(kBodyIndent - indent, text::indentOf(line)));
  return line;
}

// The facts a unit keeps of its own body lines (nested units' are added
// where their placeholders stand).
void noteOwnFacts(ClosedUnit& unit) {
  std::size_t lastBareIndent = static_cast<std::size_t>(-1);
  std::string_view lastBareName;
  for (const std::string& line : unit.lines) {
    const std::size_t indent = text::indentOf(line);
    if (text::startsLocal(std::string_view(line).substr(indent))) ++unit.localLines;
    const BareLocalDecl bare = bareLocalAt(line);
    if (bare.ok && indent == lastBareIndent)
      unit.adjacentBareLocals.emplace_back(std::string(lastBareName), std::string(bare.firstName));
    lastBareIndent = bare.ok ? indent : static_cast<std::size_t>(-1);
    lastBareName = bare.ok ? bare.firstName : std::string_view{};
  }
}

void addNestedFacts(ClosedUnit& unit, const ClosedUnit& inner) {
  unit.adjacentBareLocals.insert(unit.adjacentBareLocals.end(), inner.adjacentBareLocals.begin(),
                                 inner.adjacentBareLocals.end());
  unit.localLines += inner.localLines;
}

}  // namespace

text::Lines ClosedUnits::close(text::Lines text, std::string_view prefix) {
  if (text.size() < 3 || text.back() != "end") return text;
  std::size_t bodyEnd = text.size() - 1;
  if (text::parseExactLineTag(text[bodyEnd - 1]) && text::indentOf(text[bodyEnd - 1]) == 0) --bodyEnd;
  if (bodyEnd <= 1) return text;
  // An empty line would take the spaces of some indenting steps and not of
  // others; such a body stays in the text.
  for (std::size_t i = 1; i < bodyEnd; ++i)
    if (text[i].empty()) return text;

  // The header leads the scan so that its parameters bind the body's uses.
  text::Lines scanned;
  scanned.reserve(bodyEnd);
  scanned.push_back(std::move(text[0]));
  for (std::size_t i = 1; i < bodyEnd; ++i) scanned.push_back(std::move(text[i]));
  text::NameUseList uses = text::freeUsesOfEveryName(scanned, scans_);

  // The list is sorted by name, as the placeholder gives them.
  ClosedUnit unit;
  for (auto& [name, use] : uses) {
    if (use.freeLines.back() == 0) continue;  // free on the header alone
    std::vector<std::size_t> lines = std::move(use.freeLines);
    // Body lines count from the line after the header.
    lines.erase(lines.begin(), std::upper_bound(lines.begin(), lines.end(), std::size_t{0}));
    for (std::size_t& li : lines) --li;
    unit.names.push_back(std::move(name));
    unit.freeLines.push_back(std::move(lines));
    unit.pinned.push_back(use.boundOnFreeLine);
  }
  unit.lines.assign(std::make_move_iterator(scanned.begin() + 1), std::make_move_iterator(scanned.end()));
  unit.prefix = std::string(prefix);
  noteOwnFacts(unit);

  // What nested units say of their names holds here where those names stay free.
  for (std::size_t li = 0; li < unit.lines.size(); ++li) {
    const std::optional<Placement> inner = placement(unit.lines[li]);
    if (!inner) continue;
    unit.nested.push_back(inner->number);
    addNestedFacts(unit, *inner->unit);
    inner->forEachName([&](std::size_t k, std::string_view name) {
      if (k >= inner->unit->pinned.size() || !inner->unit->pinned[k]) return;
      const auto at = std::lower_bound(unit.names.begin(), unit.names.end(), name);
      if (at == unit.names.end() || *at != name) return;
      const auto slot = static_cast<std::size_t>(at - unit.names.begin());
      if (std::binary_search(unit.freeLines[slot].begin(), unit.freeLines[slot].end(), li)) unit.pinned[slot] = true;
    });
  }

  std::string holder(kBodyIndent, ' ');
  holder += marker;
  holder += std::to_string(units_.size());
  for (const std::string& name : unit.names) {
    holder += ' ';
    holder += name;
  }
  units_.push_back(std::move(unit));
  words_.emplace_back();
  bodyTexts_.emplace_back();

  text::Lines out;
  out.reserve(text.size() - bodyEnd + 2);
  out.push_back(std::move(scanned[0]));
  out.push_back(std::move(holder));
  for (std::size_t i = bodyEnd; i < text.size(); ++i) out.push_back(std::move(text[i]));
  return out;
}

std::optional<ClosedUnits::Placement> ClosedUnits::readPlacement(std::string_view line) const {
  const std::size_t indent = text::indentOf(line);
  if (indent >= line.size() || line[indent] != marker) return std::nullopt;
  std::string_view rest = line.substr(indent + 1);
  std::size_t number = 0;
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
    number = number * 10 + static_cast<std::size_t>(rest[digits] - '0');
    if (number >= units_.size()) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  rest.remove_prefix(digits);
  Placement p;
  p.unit = &units_[number];
  p.number = number;
  p.indent = indent;
  p.namesText = rest;
  while (!rest.empty()) {
    if (rest.front() != ' ') return std::nullopt;
    rest.remove_prefix(1);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    if (end == 0) return std::nullopt;
    ++p.nameCount;
    rest.remove_prefix(end);
  }
  return p;
}

bool ClosedUnits::pins(std::string_view line, std::string_view name) const {
  const std::optional<Placement> p = placement(line);
  if (!p) return false;
  bool pinned = false;
  p->forEachName([&](std::size_t k, std::string_view held) {
    if (k < p->unit->pinned.size() && held == name && p->unit->pinned[k]) pinned = true;
  });
  return pinned;
}

bool ClosedUnits::addOpenedWords(std::string_view line, std::string_view prefix, std::string_view stem,
                                 text::TextSet& into) const {
  const std::optional<Placement> p = placement(line);
  if (!p) return false;
  std::vector<bool> seen(units_.size(), false);
  std::vector<std::size_t> opened;
  addOpenedUnits(p->number, seen, opened);
  for (const std::size_t k : opened)
    for (const std::string& word : ownWordsOf(k))
      if (word.starts_with(stem) && !into.contains(word)) into.insert(word);
  addPlaceholderNames(*p, prefix, stem, into);
  return true;
}

void ClosedUnits::addPlaceholderNames(const Placement& p, std::string_view prefix, std::string_view stem,
                                      text::TextSet& into) const {
  const ClosedUnit& unit = *p.unit;
  // Opening renames only when the placeholder holds a name for each free one.
  if (p.nameCount != unit.names.size()) return;
  p.forEachName([&](std::size_t k, std::string_view name) {
    if (name == unit.names[k] || !name.starts_with(stem) || text::isGeneratedRegName(name, prefix)) return;
    if (!into.contains(name)) into.emplace(name);
  });
}

void ClosedUnits::addOpenedUnits(std::size_t number, std::vector<bool>& seen, std::vector<std::size_t>& into) const {
  // A unit holds placeholders of units closed before it only; the walk
  // keeps a list instead of recursing.
  std::vector<std::size_t> pending{number};
  while (!pending.empty()) {
    const std::size_t k = pending.back();
    pending.pop_back();
    if (k >= units_.size() || seen[k]) continue;
    seen[k] = true;
    into.push_back(k);
    pending.insert(pending.end(), units_[k].nested.begin(), units_[k].nested.end());
  }
}

const text::TextSet& ClosedUnits::ownWordsOf(std::size_t number) const {
  if (!words_[number]) {
    text::TextSet words;
    for (const std::string& line : units_[number].lines)
      collectReservedInto(std::string_view(line), units_[number].prefix, "", words);
    words_[number] = std::move(words);
  }
  return *words_[number];
}

bool ClosedUnits::ownWordsHold(std::size_t number, std::string_view word) const {
  if (!bodyTexts_[number]) bodyTexts_[number].emplace(units_[number].lines, units_[number].prefix, nullptr);
  return bodyTexts_[number]->contains(word);
}

ClosedUnits::OpenedWords::OpenedWords(const ClosedUnits& units, const text::Lines& lines, std::string_view prefix)
    : units_(&units) {
  std::vector<bool> seen(units.units_.size(), false);
  for (const std::string& line : lines)
    if (const std::optional<Placement> p = units.placement(line)) {
      units.addOpenedUnits(p->number, seen, opened_);
      units.addPlaceholderNames(*p, prefix, "", names_);
    }
}

bool ClosedUnits::OpenedWords::contains(std::string_view word) const {
  if (names_.contains(word)) return true;
  for (const std::size_t k : opened_)
    if (units_->ownWordsHold(k, word)) return true;
  return false;
}

text::Lines ClosedUnits::open(text::Lines lines) const {
  return openWhere(std::move(lines), [](const ClosedUnit&) { return true; });
}

std::vector<std::pair<std::size_t, std::string>> ClosedUnits::renamedLines(const Placement& p) const {
  const ClosedUnit& unit = *p.unit;
  std::vector<std::pair<std::size_t, std::string>> renamed;
  if (p.nameCount != unit.names.size()) return renamed;
  std::vector<std::size_t> slotOf;  // per body line: its entry in `renamed`, once it has one
  p.forEachName([&](std::size_t k, std::string_view name) {
    if (name == unit.names[k]) return;
    if (slotOf.empty()) slotOf.assign(unit.lines.size(), static_cast<std::size_t>(-1));
    for (const std::size_t li : unit.freeLines[k]) {
      std::size_t& slot = slotOf[li];
      if (slot == static_cast<std::size_t>(-1)) {
        slot = renamed.size();
        renamed.emplace_back(li, replaceIdentInLine(unit.lines[li], unit.names[k], name));
      } else {
        renamed[slot].second = replaceIdentInLine(renamed[slot].second, unit.names[k], name);
      }
    }
  });
  std::sort(renamed.begin(), renamed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return renamed;
}

// A body opened where its placeholder stands at indent 4 or deeper moves
// every line by the same spaces, so the moves of the enclosing units add up
// into `pad` and each line is moved once, as it is written out. A
// placeholder above indent 4 moves lines by what they hold, which does not
// add up: its body is opened on its own first.
void ClosedUnits::openLineInto(std::string_view line, std::string* owned, std::size_t below, std::size_t pad,
                               text::Lines& out, const UnitTest& test) const {
  const std::optional<Placement> p = placement(line);
  if (!p || p->number >= below || !test(*p->unit)) {
    out.push_back(owned != nullptr ? padded(std::move(*owned), pad) : paddedCopy(line, pad));
    return;
  }
  if (p->indent >= kBodyIndent) {
    openBodyInto(*p, pad + (p->indent - kBodyIndent), out, test);
    return;
  }
  text::Lines opened;
  opened.reserve(p->unit->lines.size());
  openBodyInto(*p, 0, opened, test);
  for (std::string& inner : opened) out.push_back(padded(raised(std::move(inner), p->indent), pad));
}

void ClosedUnits::openBodyInto(const Placement& p, std::size_t pad, text::Lines& out, const UnitTest& test) const {
  const ClosedUnit& unit = *p.unit;
  std::vector<std::pair<std::size_t, std::string>> renamed = renamedLines(p);
  std::size_t next = 0;
  for (std::size_t li = 0; li < unit.lines.size(); ++li) {
    if (next < renamed.size() && renamed[next].first == li) {
      std::string& line = renamed[next++].second;
      openLineInto(line, &line, p.number, pad, out, test);
    } else {
      openLineInto(unit.lines[li], nullptr, p.number, pad, out, test);
    }
  }
}

void ClosedUnits::openInto(text::Lines lines, std::size_t pad, text::Lines& out, const UnitTest& test) const {
  for (std::string& line : lines) openLineInto(line, &line, units_.size(), pad, out, test);
}

text::Lines openUnitsLoadNilGroupingReads(const ClosedUnits& units, text::Lines lines, const LoadNilLines& firstLoadNilLine) {
  if (units.empty() || firstLoadNilLine.empty()) return lines;
  auto lineOf = [&](std::string_view name) -> std::int64_t {
    const auto it = firstLoadNilLine.find(name);
    return it == firstLoadNilLine.end() ? 0 : it->second;
  };
  return units.openWhere(std::move(lines), [&](const ClosedUnit& unit) {
    for (const auto& [first, next] : unit.adjacentBareLocals)
      if (const std::int64_t line = lineOf(first); line > 0 && line == lineOf(next)) return true;
    return false;
  });
}

}  // namespace mordwyn::decompiler::passes

#include "decompiler/naming/register_usage_index.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/usage_name_rules.h"
#include "decompiler/naming/value_name_rules.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/text/generated_names.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

RegisterUsageIndex::RegisterUsageIndex(const text::LineDocument& document, std::size_t directLimit)
    : document_(document), directLimit_(directLimit) {
  build();
}

void RegisterUsageIndex::build() {
  const text::Lines& lines = document_.lines();
  const text::WordPostings::Map& index = document_.words().all();
  byName_.clear();
  entries_.clear();
  entries_.reserve(index.size());
  std::vector<std::uint32_t> counts(lines.size() + 1, 0);
  for (const auto& [name, list] : index) {
    if (!text::isGeneratedRegName(name, document_.prefix())) continue;
    byName_.emplace(name, entries_.size());
    RegisterEntry& r = entries_.emplace_back();
    r.name = name;
    r.lines = &list;
    for (const std::size_t li : list)
      if (li < lines.size()) ++counts[li + 1];
  }
  for (std::size_t li = 0; li < lines.size(); ++li) counts[li + 1] += counts[li];
  lineStart_ = counts;
  lineRegisters_.resize(counts.back());
  for (std::size_t id = 0; id < entries_.size(); ++id)
    for (const std::size_t li : *entries_[id].lines)
      if (li < lines.size()) lineRegisters_[counts[li]++] = static_cast<std::uint32_t>(id);
  cursor_ = text::DocumentCursor(document_);
  wordsRevision_ = document_.wordsRevision();
}

void RegisterUsageIndex::follow() {
  // Trees and per-line lists are laid out by the word lists' positions.
  if (document_.wordsRevision() != wordsRevision_ ||
      !cursor_.follow(document_, [&](std::size_t li) { noteChanged(document_.lines(), li); })) {
    build();
    return;
  }
  if (!staleEntries_.empty()) mendTrees(document_.lines());
}

RegisterUsageIndex::RegisterEntry* RegisterUsageIndex::find(std::string_view reg) {
  const auto it = byName_.find(reg);
  return it == byName_.end() ? nullptr : &entries_[it->second];
}

std::size_t RegisterUsageIndex::positionOf(const RegisterEntry& r, std::size_t li) {
  return static_cast<std::size_t>(std::lower_bound(r.lines->begin(), r.lines->end(), li) - r.lines->begin());
}

std::size_t RegisterUsageIndex::countIn(const RegisterEntry& r, std::size_t from, std::size_t to) {
  return from >= to ? 0 : positionOf(r, to) - positionOf(r, from);
}

std::uint32_t RegisterUsageIndex::intern(const std::string& field) {
  if (field.empty()) return 0;
  const auto [it, added] = fieldIds_.emplace(field, static_cast<std::uint32_t>(fields_.size()));
  if (added) fields_.push_back(field);
  return it->second;
}

RegisterUsageIndex::FactsNode RegisterUsageIndex::combine(const FactsNode& earlier, const FactsNode& later) {
  FactsNode out = earlier;
  out.marks.appendMarks(later.marks, earlier.field == 0 || later.field == 0 || earlier.field == later.field);
  if (out.field == 0) out.field = later.field;
  return out;
}

void RegisterUsageIndex::buildUsage(const text::Lines& lines, RegisterEntry& r) {
  r.usageBuilt = true;
  const std::size_t n = r.lines->size();
  r.tree.assign(2 * n, FactsNode{});
  for (std::size_t p = 0; p < n; ++p) readUsage(lines, r, p);
  for (std::size_t node = n; node-- > 1;) r.tree[node] = combine(r.tree[2 * node], r.tree[2 * node + 1]);
}

void RegisterUsageIndex::buildStops(const text::Lines& lines, RegisterEntry& r) {
  r.stopsBuilt = true;
  r.stopKinds.assign(r.lines->size(), StopKind::none);
  r.stopIndents.assign(r.lines->size(), 0);
  for (std::size_t p = 0; p < r.lines->size(); ++p) readStop(lines, r, p);
}

// The leaf of one line position; the caller mends the tree above it.
void RegisterUsageIndex::readUsage(const text::Lines& lines, RegisterEntry& r, std::size_t position) {
  const LocalUsageFacts facts = readLocalUsageLine(lines, (*r.lines)[position], lines.size(), r.name);
  FactsNode& leaf = r.tree[r.lines->size() + position];
  leaf.marks = facts;
  leaf.field = intern(facts.keyedField);
}

void RegisterUsageIndex::readStop(const text::Lines& lines, RegisterEntry& r, std::size_t position) {
  const std::size_t li = (*r.lines)[position];
  StopKind kind = StopKind::none;
  std::size_t indent = 0;
  if (li < lines.size()) {
    const std::string_view line = lines[li];
    // A stop is a local statement or an assignment.
    const text::StatementKind statement = document_.kind(li);
    if ((statement == text::StatementKind::local || statement == text::StatementKind::assignment) && contains(line, r.name) &&
        !isBlankLine(line)) {
      const std::string_view t = document_.trimmed(li);
      if (text::localDeclaresName(t, r.name)) {
        kind = StopKind::declares;
      } else if (startsWithAssignTo(t, r.name)) {
        kind = StopKind::assigns;
      }
      indent = document_.indent(li);
    }
  }
  const StopKind was = r.stopKinds[position];
  r.stopKinds[position] = kind;
  // A line is a stop in the bucket of the indent it had when read (a
  // changed line may have moved between indents).
  if (was != StopKind::none)
    if (const auto bucket = r.stops.find(r.stopIndents[position]); bucket != r.stops.end()) bucket->second.erase(li);
  r.stopIndents[position] = indent;
  if (kind != StopKind::none) {
    // Lines come in ascending order while the stops are built.
    std::set<std::size_t>& at = r.stops[indent];
    at.insert(at.end(), li);
  }
}

bool RegisterUsageIndex::worthStopping(RegisterEntry& r, std::size_t li) {
  const std::size_t position = positionOf(r, li);
  StopKind& kind = r.stopKinds[position];
  if (kind != StopKind::assigns) return kind != StopKind::none;
  const std::string_view t = document_.trimmed(li);
  const bool worthy =
      inferRHSExprCandidate(text::trimLineText(t.substr(r.name.size() + 3))).score >= nameApplyThreshold;
  kind = worthy ? StopKind::assignsWorthy : StopKind::none;
  return worthy;
}

void RegisterUsageIndex::noteChanged(const text::Lines& lines, std::size_t li) {
  for (std::size_t line = li == 0 ? 0 : li - 1; line <= li && line + 1 < lineStart_.size(); ++line) {
    // The line before reads line li only after an "in ipairs(" of its own.
    if (line != li && !contains(lines[line], "in ipairs(")) continue;
    for (std::uint32_t k = lineStart_[line]; k < lineStart_[line + 1]; ++k) {
      RegisterEntry& r = entries_[lineRegisters_[k]];
      if (!r.usageBuilt && !r.stopsBuilt) continue;
      const std::size_t n = r.lines->size();
      const std::size_t position = positionOf(r, line);
      if (position >= n || (*r.lines)[position] != line) continue;
      if (r.usageBuilt) {
        if (r.stale.empty()) staleEntries_.push_back(static_cast<std::uint32_t>(&r - entries_.data()));
        r.stale.push_back(position);
      }
      // Only the line itself decides its stop kind.
      if (r.stopsBuilt && line == li) readStop(lines, r, position);
    }
  }
}

// The leaves of the changed lines are read again once each, and every tree
// node above them is mended once, children before parents (a node's
// children have larger indexes), however many of its leaves changed.
void RegisterUsageIndex::mendTrees(const text::Lines& lines) {
  std::vector<std::size_t> marked;
  for (const std::uint32_t id : staleEntries_) {
    RegisterEntry& r = entries_[id];
    const std::size_t n = r.lines->size();
    std::vector<bool>& dirty = r.dirtyNodes;
    if (dirty.size() != n) dirty.assign(n, false);
    marked.clear();
    std::sort(r.stale.begin(), r.stale.end());
    r.stale.erase(std::unique(r.stale.begin(), r.stale.end()), r.stale.end());
    for (const std::size_t position : r.stale) {
      readUsage(lines, r, position);
      for (std::size_t node = (n + position) / 2; node >= 1 && !dirty[node]; node /= 2) {
        dirty[node] = true;
        marked.push_back(node);
      }
    }
    r.stale.clear();
    std::sort(marked.begin(), marked.end(), std::greater<>());
    for (const std::size_t node : marked) {
      r.tree[node] = combine(r.tree[2 * node], r.tree[2 * node + 1]);
      dirty[node] = false;
    }
  }
  staleEntries_.clear();
}

NameCandidate RegisterUsageIndex::usageCandidate(std::size_t from, std::size_t to, std::string_view reg,
                                                 std::string_view value, bool hasValue) {
  follow();
  const text::Lines& lines = document_.lines();
  to = std::min(to, lines.size());
  if (reg.empty() || from >= to) return {};
  RegisterEntry* r = find(reg);
  if (r == nullptr) return localUsageCandidate(LocalUsageFacts{}, value, hasValue);
  if (countIn(*r, from, to) <= directLimit_)
    return inferLocalUsageCandidateIndexed(lines, from, to, reg, value, hasValue, *r->lines);
  if (!r->usageBuilt) buildUsage(lines, *r);
  const std::vector<std::size_t>& list = *r->lines;
  const std::size_t n = list.size();
  std::size_t lo = positionOf(*r, from);
  std::size_t hi = positionOf(*r, to);
  // The last line of the range may not look at the line after it.
  std::optional<FactsNode> last;
  if (hi > lo && list[hi - 1] + 1 == to) {
    last = r->tree[n + hi - 1];
    last->marks.disconnected = false;
    --hi;
  }
  FactsNode left, right;
  for (lo += n, hi += n; lo < hi; lo /= 2, hi /= 2) {
    if (lo % 2 == 1) left = combine(left, r->tree[lo++]);
    if (hi % 2 == 1) right = combine(r->tree[--hi], right);
  }
  FactsNode all = combine(left, right);
  if (last) all = combine(all, *last);
  if (all.marks.ruledOut) return {};
  LocalUsageFacts facts;
  static_cast<UsageMarks&>(facts) = all.marks;
  facts.keyedField = fields_[all.field];
  return localUsageCandidate(facts, value, hasValue);
}

}  // namespace mordwyn::decompiler::naming

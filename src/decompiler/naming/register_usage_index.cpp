/*
 * Answers what usage facts a register shows over a range of lines, keeping a segment tree of
 * packed marks per register over the positions in its word list. The entry points begin with
 * follow(), which replays document edits through noteChanged and then mends the trees, or rebuilds
 * everything when the word lists have changed shape. A small range is read straight from the
 * lines; a larger one builds the register's tree or its stop buckets on first use. Positions index
 * a register's own line list, not the document, so they hold only until the next build().
 */
#include "decompiler/naming/register_usage_index.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/usage_name_rules.h"
#include "decompiler/naming/value_name_rules.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/text/generated_names.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

namespace {

// One bit per mark of UsageMarks. Every mark joins by "or" except
// sameKeyedField, kept negated (mixedKeyedFields) so that it does too.
enum MarkBit : std::uint32_t {
  lengthUsedBit = 1u << 0,
  firstUsedBit = 1u << 1,
  cancelledBit = 1u << 2,
  queriedBit = 1u << 3,
  instanceMethodBit = 1u << 4,
  nodeFieldBit = 1u << 5,
  connectionStoredBit = 1u << 6,
  disconnectedBit = 1u << 7,
  incrementedBit = 1u << 8,
  appendedBit = 1u << 9,
  delayAssignedBit = 1u << 10,
  maxAccumulatedBit = 1u << 11,
  emptyStringAssignedBit = 1u << 12,
  otherAssignedBit = 1u << 13,
  heapArithmeticBit = 1u << 14,
  indexKeyedBit = 1u << 15,
  heapHintBit = 1u << 16,
  // One line with this mark anywhere in the range makes usageCandidate return an empty candidate,
  // whatever the other lines show.
  ruledOutBit = 1u << 17,
  mixedKeyedFieldsBit = 1u << 18,
};

// Must mirror unpackMarks: a mark added to one and not the other is lost on the way through the
// tree. The keyed field count and name are not bits; FactsNode carries them beside the marks,
// since a count adds and a name needs comparing.
std::uint32_t packMarks(const UsageMarks& m) {
  std::uint32_t bits = 0;
  const auto put = [&](bool on, MarkBit bit) {
    if (on) bits |= bit;
  };
  put(m.lengthUsed, lengthUsedBit);
  put(m.firstUsed, firstUsedBit);
  put(m.cancelled, cancelledBit);
  put(m.queried, queriedBit);
  put(m.instanceMethod, instanceMethodBit);
  put(m.nodeField, nodeFieldBit);
  put(m.connectionStored, connectionStoredBit);
  put(m.disconnected, disconnectedBit);
  put(m.incremented, incrementedBit);
  put(m.appended, appendedBit);
  put(m.delayAssigned, delayAssignedBit);
  put(m.maxAccumulated, maxAccumulatedBit);
  put(m.emptyStringAssigned, emptyStringAssignedBit);
  put(m.otherAssigned, otherAssignedBit);
  put(m.heapArithmetic, heapArithmeticBit);
  put(m.indexKeyed, indexKeyedBit);
  put(m.heapHint, heapHintBit);
  put(m.ruledOut, ruledOutBit);
  put(!m.sameKeyedField, mixedKeyedFieldsBit);
  return bits;
}

// Leaves m.keyedField alone, because the bits know nothing of it; usageCandidate fills it from the
// interned id afterwards.
void unpackMarks(std::uint32_t bits, std::uint32_t keyedFields, UsageMarks& m) {
  const auto has = [&](MarkBit bit) { return (bits & bit) != 0; };
  m.lengthUsed = has(lengthUsedBit);
  m.firstUsed = has(firstUsedBit);
  m.cancelled = has(cancelledBit);
  m.queried = has(queriedBit);
  m.instanceMethod = has(instanceMethodBit);
  m.nodeField = has(nodeFieldBit);
  m.connectionStored = has(connectionStoredBit);
  m.disconnected = has(disconnectedBit);
  m.incremented = has(incrementedBit);
  m.appended = has(appendedBit);
  m.delayAssigned = has(delayAssignedBit);
  m.maxAccumulated = has(maxAccumulatedBit);
  m.emptyStringAssigned = has(emptyStringAssignedBit);
  m.otherAssigned = has(otherAssignedBit);
  m.heapArithmetic = has(heapArithmeticBit);
  m.indexKeyed = has(indexKeyedBit);
  m.heapHint = has(heapHintBit);
  m.ruledOut = has(ruledOutBit);
  m.sameKeyedField = !has(mixedKeyedFieldsBit);
  m.keyedFields = keyedFields;
}

}  // namespace

RegisterUsageIndex::RegisterUsageIndex(const text::LineDocument& document, std::size_t directLimit)
    : document_(document), directLimit_(directLimit) {
  build();
}

// Lays out the registers of each line as one flat array with start offsets. Trees and stops are
// not built here: fresh entries have both flags false, so a rebuild costs nothing for registers
// that are not asked about again.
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
  // Copied before the next loop, which uses counts as write cursors and moves each line's start
  // forward as it fills the slots.
  lineStart_ = counts;
  lineRegisters_.resize(counts.back());
  for (std::size_t id = 0; id < entries_.size(); ++id)
    for (const std::size_t li : *entries_[id].lines)
      if (li < lines.size()) lineRegisters_[counts[li]++] = static_cast<std::uint32_t>(id);
  cursor_ = text::DocumentCursor(document_);
  wordsRevision_ = document_.wordsRevision();
}

// Has to run before any position, tree or bucket is used. The callback only marks leaves stale and
// updates stop kinds; the trees are mended after all changes are noted, so several edits under one
// node cost one join.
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

// The first position whose line is at or after li, or the list's size when there is none. A caller
// looking for an exact line must compare the line found.
std::size_t RegisterUsageIndex::positionOf(const RegisterEntry& r, std::size_t li) {
  return static_cast<std::size_t>(std::lower_bound(r.lines->begin(), r.lines->end(), li) - r.lines->begin());
}

// Counts indexed lines in [from, to). For the list {2, 5, 9}, the range [3, 9) gives 2 - 1 = 1.
// The early return keeps a reversed range from wrapping the unsigned subtraction.
std::size_t RegisterUsageIndex::countIn(const RegisterEntry& r, std::size_t from, std::size_t to) {
  return from >= to ? 0 : positionOf(r, to) - positionOf(r, from);
}

// Id 0 is kept for "no field", matching the empty string in fields_[0], so the first real field
// gets 1. The ids outlive a rebuild, and equal ids mean equal names, which lets combine compare
// numbers.
std::uint32_t RegisterUsageIndex::intern(const std::string& field) {
  if (field.empty()) return 0;
  const auto [it, added] = fieldIds_.emplace(field, static_cast<std::uint32_t>(fields_.size()));
  if (added) fields_.push_back(field);
  return it->second;
}

// Order matters: the earlier node's field wins, so swapping the arguments can change the result. A
// default node changes nothing on either side, which is why empty accumulators can start a query.
// Fields 3 and 5 give field 3 with the mixed bit set.
RegisterUsageIndex::FactsNode RegisterUsageIndex::combine(const FactsNode& earlier, const FactsNode& later) {
  // As UsageMarks::appendMarks.
  const bool sameFirstFields = earlier.field == 0 || later.field == 0 || earlier.field == later.field;
  FactsNode out;
  out.marks = earlier.marks | later.marks | (sameFirstFields ? 0u : static_cast<std::uint32_t>(mixedKeyedFieldsBit));
  out.keyedFields = earlier.keyedFields + later.keyedFields;
  out.field = earlier.field != 0 ? earlier.field : later.field;
  return out;
}

void RegisterUsageIndex::buildUsage(const text::Lines& lines, RegisterEntry& r) {
  r.usageBuilt = true;
  const std::size_t n = r.lines->size();
  r.tree.assign(2 * n, FactsNode{});
  for (std::size_t p = 0; p < n; ++p) readUsage(lines, r, p);
  // Works for any n, not just powers of two. With n = 3, node 2 joins positions 1 and 2, while
  // node 1 joins node 2 with position 0, out of line order; the query in usageCandidate never uses
  // such a wrapped node.
  for (std::size_t node = n; node-- > 1;) r.tree[node] = combine(r.tree[2 * node], r.tree[2 * node + 1]);
}

void RegisterUsageIndex::buildStops(const text::Lines& lines, RegisterEntry& r) {
  r.stopKinds.assign(r.lines->size(), StopKind::none);
  r.stopIndents.assign(r.lines->size(), 0);
  for (std::size_t p = 0; p < r.lines->size(); ++p) readStop(lines, r, p);
  for (auto& [indent, b] : r.stops) {
    // The extra slot past the last points to itself, so a walk over slots that have all left still
    // ends there. It can be sized only now, once readStop has filled built.
    b.next.resize(b.built.size() + 1);
    for (std::size_t slot = 0; slot < b.next.size(); ++slot) b.next[slot] = slot;
  }
  r.stopsBuilt = true;
}

// Follows the links to a slot that points to itself, then shortens the path. With next = {0, 2, 3,
// 3}, a walk from slot 1 passes 2, returns 3 and sets next[1] to 3.
std::size_t RegisterUsageIndex::keptFrom(StopBucket& b, std::size_t slot) {
  std::size_t kept = slot;
  while (b.next[kept] != kept) kept = b.next[kept];
  // Later walks from these slots go straight to the kept one.
  while (b.next[slot] != kept) slot = std::exchange(b.next[slot], kept);
  return kept;
}

void RegisterUsageIndex::leaveBucket(RegisterEntry& r, std::size_t position, std::size_t indent) {
  const auto found = r.stops.find(indent);
  if (found == r.stops.end()) return;
  StopBucket& b = found->second;
  const auto at = std::lower_bound(b.built.begin(), b.built.end(), position);
  const auto slot = static_cast<std::size_t>(at - b.built.begin());
  // A slot that has already left does not come back: if its line becomes a stop again, the
  // position lives in added. So a match in built counts only while the slot still points to
  // itself.
  if (at != b.built.end() && *at == position && b.next[slot] == slot) {
    b.next[slot] = slot + 1;
  } else {
    b.added.erase(position);
  }
}

// The leaf of one line position; the caller mends the tree above it.
void RegisterUsageIndex::readUsage(const text::Lines& lines, RegisterEntry& r, std::size_t position) {
  // The end passed is the whole document's, not a query's, so one leaf serves every range;
  // usageCandidate corrects for a range that ends right after the line.
  const LocalUsageFacts facts = readLocalUsageLine(lines, (*r.lines)[position], lines.size(), r.name);
  FactsNode& leaf = r.tree[r.lines->size() + position];
  leaf.marks = packMarks(facts);
  leaf.keyedFields = facts.keyedFields;
  leaf.field = intern(facts.keyedField);
}

void RegisterUsageIndex::readStop(const text::Lines& lines, RegisterEntry& r, std::size_t position) {
  const std::size_t li = (*r.lines)[position];
  StopKind kind = StopKind::none;
  std::size_t indent = 0;
  if (li < lines.size()) {
    // A stop is a local statement or an assignment. Both tests below find
    // the name in the trimmed text, so the line is not searched for it first.
    const text::StatementKind statement = document_.kind(li);
    if (statement == text::StatementKind::local || statement == text::StatementKind::assignment) {
      if (document_.declaresLocal(li, r.name)) {
        kind = StopKind::declares;
      } else if (assignsAlone(document_, li, r.name)) {
        kind = StopKind::assigns;
      }
      indent = document_.indent(li);
    }
  }
  const StopKind was = r.stopKinds[position];
  const std::size_t wasIndent = r.stopIndents[position];
  // Stored before the early return below, so a changed assignment goes back from assignsWorthy to
  // assigns and its value is judged anew on the next visit.
  r.stopKinds[position] = kind;
  r.stopIndents[position] = indent;
  // A stop that stays one at its indent keeps its place (most edits rename
  // some other name on the line).
  if (was != StopKind::none && kind != StopKind::none && wasIndent == indent) return;
  // A line is a stop in the bucket of the indent it had when read (a
  // changed line may have moved between indents).
  if (was != StopKind::none) leaveBucket(r, position, wasIndent);
  if (kind == StopKind::none) return;
  // Positions come in ascending order while the stops are built.
  StopBucket& b = r.stops[indent];
  // Once built, the flat list is frozen: next runs parallel to it, and a late position may fall
  // between existing ones, which would break the ascending order the binary searches need.
  if (r.stopsBuilt) {
    b.added.insert(position);
  } else {
    b.built.push_back(position);
  }
}

// Judges an assignment when a walk first reaches it and stores the verdict as its kind. An
// unworthy one becomes none while still in its bucket, so the caller must drop it there, as
// readStop will not remove a position whose old kind is none.
bool RegisterUsageIndex::worthStopping(RegisterEntry& r, std::size_t position) {
  const std::size_t li = (*r.lines)[position];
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
        // Queued only when its stale list is empty, so an entry stands once in staleEntries_
        // however many of its lines change before the mend.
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
      // Stops at a node already dirty, since its ancestors were marked with it. With n = 4,
      // position 0 marks nodes 2 and 1, and position 1 then stops at node 2 at once. For n = 1 the
      // start is 0 and nothing is marked.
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
  // A register without indexed lines has no facts, but the value may still yield a candidate.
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
    // A copy, because the leaf in the tree must keep the mark for ranges that do include the next
    // line. The position is taken off the range and joined last, which keeps line order.
    last = r->tree[n + hi - 1];
    last->marks &= ~static_cast<std::uint32_t>(disconnectedBit);
    --hi;
  }
  FactsNode left, right;
  // Climbs from both ends. An odd lo is a right child whose parent also covers a position before
  // the range, so it is taken alone; an odd hi likewise gives up hi - 1. Left parts are appended
  // and right parts prepended to keep line order: for all of n = 3, left takes node 3 and right
  // takes node 2.
  for (lo += n, hi += n; lo < hi; lo /= 2, hi /= 2) {
    if (lo % 2 == 1) left = combine(left, r->tree[lo++]);
    if (hi % 2 == 1) right = combine(r->tree[--hi], right);
  }
  FactsNode all = combine(left, right);
  if (last) all = combine(all, *last);
  if ((all.marks & ruledOutBit) != 0) return {};
  LocalUsageFacts facts;
  unpackMarks(all.marks, all.keyedFields, facts);
  facts.keyedField = fields_[all.field];
  return localUsageCandidate(facts, value, hasValue);
}

}  // namespace mordwyn::decompiler::naming

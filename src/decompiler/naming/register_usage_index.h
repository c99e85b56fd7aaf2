// Per generated register, what a renaming step asks of its lines again and
// again: the usage facts of any run of its lines, and which of its lines can
// end a scope early. Long functions that reassign one register thousands of
// times would otherwise have every assignment read all later lines.
//
// Built lazily per register from the document's word index (a superset of
// each register's lines) and its lines; follows the document's edits, so
// every answer is the one the lines give when asked. Not thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decompiler/naming/name_candidate.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/usage_facts.h"
#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::naming {

class RegisterUsageIndex {
 public:
  // Ranges of at most directLimit indexed lines are read directly: for
  // them a first tree costs more than it saves.
  // The document must outlive this object: its word lists are read in place.
  explicit RegisterUsageIndex(const text::LineDocument& document, std::size_t directLimit = 64);

  // inferLocalUsageCandidateIndexed over the register's indexed lines.
  NameCandidate usageCandidate(std::size_t from, std::size_t to, std::string_view reg, std::string_view value,
                               bool hasValue);

  // Visits, in order, the indexed lines of reg in [from, to) at the indent
  // that are a "local reg" declaration or assign reg a name-worthy value:
  // the only lines at which a scope can end early. Stops when visit
  // returns false, and then returns false.
  template <class Visit>
  bool visitScopeStops(std::string_view reg, std::size_t indent, std::size_t from, std::size_t to, Visit&& visit) {
    follow();
    const text::Lines& lines = document_.lines();
    RegisterEntry* r = find(reg);
    if (r == nullptr) return true;
    if (countIn(*r, from, to) <= directLimit_) return naming_detail::visitLines(r->lines, from, to, visit);
    if (!r->stopsBuilt) buildStops(lines, *r);
    const auto found = r->stops.find(indent);
    if (found == r->stops.end()) return true;
    StopBucket& b = found->second;
    const std::size_t lo = positionOf(*r, from), hi = positionOf(*r, to);
    // The built slots and the added positions, merged in line order.
    std::size_t slot = keptFrom(b, static_cast<std::size_t>(
                                       std::lower_bound(b.built.begin(), b.built.end(), lo) - b.built.begin()));
    auto added = b.added.lower_bound(lo);
    for (;;) {
      const bool inBuilt = slot < b.built.size() && b.built[slot] < hi;
      const bool inAdded = added != b.added.end() && *added < hi;
      if (!inBuilt && !inAdded) return true;
      const bool fromBuilt = inBuilt && (!inAdded || b.built[slot] < *added);
      const std::size_t position = fromBuilt ? b.built[slot] : *added;
      const bool worthy = worthStopping(*r, position);
      if (worthy && !visit((*r->lines)[position])) return false;
      if (fromBuilt) {
        if (!worthy) b.next[slot] = slot + 1;
        slot = keptFrom(b, slot + 1);
      } else {
        added = worthy ? std::next(added) : b.added.erase(added);
      }
    }
  }

 private:
  void build();
  void follow();
  // Line li changed: its facts (and those of the line before, when that
  // one reads it) are read again for every register indexed on it.
  void noteChanged(const text::Lines& lines, std::size_t li);
  void mendTrees(const text::Lines& lines);

  // The marks as bits (see the .cpp), so that joining two nodes is a few
  // word operations rather than one per mark.
  struct FactsNode {
    std::uint32_t marks = 0;
    std::uint32_t keyedFields = 0;
    std::uint32_t field = 0;  // interned first keyed field, 0 for none
  };
  enum class StopKind : unsigned char { none, declares, assigns, assignsWorthy };
  // The stops of one indent. Most are found when the stops are built, in
  // line order, and a flat list keeps them; one that stops being a stop
  // there leaves its slot for good (next leads past left slots, so a walk
  // skips them at once). The few that edits make stops later are added.
  struct StopBucket {
    std::vector<std::size_t> built;  // line positions, ascending
    std::vector<std::size_t> next;   // per slot and one past the last: the slot itself while kept
    std::set<std::size_t> added;     // line positions
  };
  struct RegisterEntry {
    std::string_view name;  // a key of the line index
    const std::vector<std::size_t>* lines = nullptr;
    bool usageBuilt = false;
    bool stopsBuilt = false;
    std::vector<FactsNode> tree;  // leaves at [size, 2 * size)
    std::vector<std::size_t> stale;  // positions whose leaves are to be read again
    std::vector<bool> dirtyNodes;    // tree nodes awaiting mending (none between follows)
    std::vector<StopKind> stopKinds;       // per line position
    std::vector<std::size_t> stopIndents;  // per line position: its bucket while a stop
    std::map<std::size_t, StopBucket> stops;  // indent -> positions of a kind other than none
  };

  RegisterEntry* find(std::string_view reg);
  static std::size_t countIn(const RegisterEntry& r, std::size_t from, std::size_t to);
  static std::size_t positionOf(const RegisterEntry& r, std::size_t li);
  void buildUsage(const text::Lines& lines, RegisterEntry& r);
  void buildStops(const text::Lines& lines, RegisterEntry& r);
  void readUsage(const text::Lines& lines, RegisterEntry& r, std::size_t position);
  void readStop(const text::Lines& lines, RegisterEntry& r, std::size_t position);
  // An assignment line's value is name-worthy (decided once per line text).
  bool worthStopping(RegisterEntry& r, std::size_t position);
  // The first kept slot from slot on (the end slot when none is).
  static std::size_t keptFrom(StopBucket& b, std::size_t slot);
  void leaveBucket(RegisterEntry& r, std::size_t position, std::size_t indent);
  static FactsNode combine(const FactsNode& earlier, const FactsNode& later);
  std::uint32_t intern(const std::string& field);

  const text::LineDocument& document_;
  text::DocumentCursor cursor_;
  std::uint64_t wordsRevision_ = 0;  // the word lists' shapes the entries were built from
  std::size_t directLimit_;
  std::unordered_map<std::string_view, std::size_t> byName_;  // keys view into the word index
  std::vector<RegisterEntry> entries_;
  std::vector<std::uint32_t> staleEntries_;  // entries with stale leaves
  std::vector<std::uint32_t> lineStart_;  // per line: where its registers start in lineRegisters_
  std::vector<std::uint32_t> lineRegisters_;
  std::vector<std::string> fields_{std::string()};
  std::unordered_map<std::string, std::uint32_t> fieldIds_;
};

}  // namespace mordwyn::decompiler::naming

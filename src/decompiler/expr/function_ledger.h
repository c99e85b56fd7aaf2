// What the emission of one function accumulates for its text while its code
// is walked: the helper locals in use, the hoisted local functions, the
// by-reference captures found covered by an open scope, the closure hints
// for the local renaming and the count of extra locals (snapshots, discards,
// fresh values).
//
// Translation and the statement block only ever add to it, so a speculative
// attempt marks it and, when the attempt is refused, restores the mark (see
// attempt.h). Everything here belongs to one emission on one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "decompiler/flow/facts.h"
#include "decompiler/text/closure_debug_hint.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::expr {

class FunctionLedger {
 public:
  // What the ledger held at one point: the lengths of its lists (they only
  // grow) and a copy of the (small) covered set.
  struct Mark {
    std::size_t helpers = 0;
    std::size_t hoisted = 0;
    std::size_t closureHints = 0;
    int snapshots = 0;
    std::unordered_set<flow::CoveredKey, flow::CoveredKeyHash> covered;
  };

  Mark save() const;
  // Back to what the ledger held at `m`, which an earlier save of this
  // ledger gave.
  void restore(const Mark& m);

  // Helper locals ("list", "multi", "args"), by their bare word, in the
  // order they were first used.
  void useHelper(std::string_view word);
  const std::vector<std::string>& helpers() const { return helpers_; }

  // Hoisted local functions by name, in the order they were hoisted. hoist
  // keeps the first text given for a name.
  void hoist(std::string name, text::Lines text);
  bool isHoisted(const std::string& name) const { return hoisted_.contains(name); }
  std::size_t hoistedCount() const { return hoistedOrder_.size(); }
  // Every hoisted function's text, in order, after `out`.
  void appendHoisted(text::Lines& out) const;

  // By-reference captures (closure position, register) that an open scope
  // covers.
  void cover(flow::CoveredKey key) { covered_.insert(key); }
  bool isCovered(flow::CoveredKey key) const { return covered_.contains(key); }

  void addClosureHint(text::ClosureDebugHint hint) { closureHints_.push_back(std::move(hint)); }
  const std::vector<text::ClosureDebugHint>& closureHints() const { return closureHints_; }

  // Extra locals declared so far; each counts against the function's room.
  void addSnapshot() { ++snapshots_; }
  int snapshots() const { return snapshots_; }

 private:
  std::vector<std::string> helpers_;
  std::unordered_map<std::string, text::Lines> hoisted_;
  std::vector<std::string> hoistedOrder_;
  std::unordered_set<flow::CoveredKey, flow::CoveredKeyHash> covered_;
  std::vector<text::ClosureDebugHint> closureHints_;
  int snapshots_ = 0;
};

}  // namespace mordwyn::decompiler::expr

/*
 * Undo works by length: a mark notes how long each list was, and restoring cuts the list back to
 * that length, which relies on entries only being appended in between. Hoisted texts sit in a map
 * for lookup, with a vector of names beside it for order, so the two must change together.
 */
#include "decompiler/expr/function_ledger.h"

#include <utility>

namespace mordwyn::decompiler::expr {

FunctionLedger::Mark FunctionLedger::save() const {
  return Mark{helpers_.size(), hoistedOrder_.size(), closureHints_.size(), snapshots_, covered_};
}

void FunctionLedger::restore(const Mark& m) {
  if (m.helpers < helpers_.size()) helpers_.resize(m.helpers);
  while (hoistedOrder_.size() > m.hoisted) {
    hoisted_.erase(hoistedOrder_.back());
    hoistedOrder_.pop_back();
  }
  if (m.closureHints < closureHints_.size()) closureHints_.resize(m.closureHints);
  snapshots_ = m.snapshots;
  covered_ = m.covered;
}

void FunctionLedger::useHelper(std::string_view word) {
  for (const std::string& h : helpers_)
    if (h == word) return;
  helpers_.emplace_back(word);
}

void FunctionLedger::hoist(std::string name, text::Lines text) {
  if (hoisted_.contains(name)) return;
  // The order list takes its copy first, because the next statement moves the name away.
  hoistedOrder_.push_back(name);
  hoisted_.emplace(std::move(name), std::move(text));
}

void FunctionLedger::appendHoisted(text::Lines& out) const {
  for (const std::string& name : hoistedOrder_)
    if (auto it = hoisted_.find(name); it != hoisted_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
}

}  // namespace mordwyn::decompiler::expr

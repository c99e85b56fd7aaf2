// Undoing what a refused speculative attempt added to the function state.
//
// Translation only ever appends helper words and hoisted closures and adds
// covered captures, so the mark keeps the counts of the two lists and a copy
// of the (small) covered set.
#include <utility>

#include "decompiler/emit/function_state.h"

namespace mordwyn::decompiler {
namespace {

struct functionMark final : attemptMark {
  std::size_t helpers = 0;
  std::size_t hoisted = 0;
  std::unordered_set<coveredKey, coveredKeyHash> covered;
};

}  // namespace

std::unique_ptr<attemptMark> Function::markAttempt() const {
  auto mark = std::make_unique<functionMark>();
  mark->closureHints = closureHints.size();
  mark->snapshots = snapshots;
  mark->helpers = helpers.size();
  mark->hoisted = hoistedOrder.size();
  mark->covered = covered;
  return mark;
}

void Function::rollBack(const attemptMark& base) {
  cutClosureHints(base.closureHints);
  snapshots = base.snapshots;
  const auto* mark = dynamic_cast<const functionMark*>(&base);
  if (mark == nullptr) return;
  if (mark->helpers < helpers.size()) helpers.resize(mark->helpers);
  while (hoistedOrder.size() > mark->hoisted) {
    hoisted.erase(hoistedOrder.back());
    hoistedOrder.pop_back();
  }
  covered = mark->covered;
}

}  // namespace mordwyn::decompiler

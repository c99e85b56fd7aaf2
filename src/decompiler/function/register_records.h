// The debug records that can name one register, found by position: the
// record in force at a position with the narrowest span, the first in
// record order among equal spans. The records of one register rarely
// overlap, so a lookup reads the one or two that start last before the
// position instead of every record of the register (a long function that
// declares one local name in each of thousands of blocks has thousands).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decompiler/bytecode/bytecode.h"

namespace mordwyn::decompiler::function {

class RegisterRecords {
 public:
  // Records are added in record order.
  void add(const bytecode::LocVar* v) { entries_.push_back(Entry{v, entries_.size()}); }

  // Call once after the last add, before the first lookup.
  void seal() {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.v->startPC < b.v->startPC; });
    reach_.resize(entries_.size());
    std::int64_t furthest = INT64_MIN;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const bytecode::LocVar& v = *entries_[i].v;
      // An open record (endPC 0) is in force to the end of the code.
      furthest = std::max(furthest, v.endPC == 0 ? INT64_MAX : v.endPC);
      reach_[i] = furthest;
    }
  }

  // The record in force at pc, ranking an open record by its span to
  // codeEnd; null for none.
  const bytecode::LocVar* at(std::int64_t pc, std::int64_t codeEnd) const {
    auto it = std::upper_bound(entries_.begin(), entries_.end(), pc,
                               [](std::int64_t p, const Entry& e) { return p < e.v->startPC; });
    const Entry* best = nullptr;
    std::int64_t bestSpan = 0;
    // Walking back over the records started by pc: once none up to here
    // reaches past pc, no earlier one is in force.
    for (auto i = static_cast<std::size_t>(it - entries_.begin()); i-- > 0 && reach_[i] > pc;) {
      const Entry& e = entries_[i];
      if (e.v->endPC != 0 && pc >= e.v->endPC) continue;
      const std::int64_t span = (e.v->endPC == 0 ? codeEnd : e.v->endPC) - e.v->startPC;
      if (best == nullptr || span < bestSpan || (span == bestSpan && e.order < best->order)) {
        best = &e;
        bestSpan = span;
      }
    }
    return best == nullptr ? nullptr : best->v;
  }

 private:
  struct Entry {
    const bytecode::LocVar* v = nullptr;
    std::size_t order = 0;  // place in record order
  };
  std::vector<Entry> entries_;       // by startPC, record order among equal starts
  std::vector<std::int64_t> reach_;  // per entry: the furthest end of it and all before it
};

}  // namespace mordwyn::decompiler::function

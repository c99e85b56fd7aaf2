// The line ranges in which a name being renamed is redeclared and so means
// another variable.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "decompiler/passes/line_helpers.h"

namespace mordwyn::decompiler::passes {

// Ranges are added while the lines are walked in ascending order and asked
// in the same order, so a shadow of one name in every function of a large
// script costs a heap step per range instead of a scan of every range per
// line. A line asked below the last one starts the walk again (a rename
// walks the lines its scan walked).
class ShadowRanges {
 public:
  void add(std::size_t start, std::size_t end) {
    if (start >= end) return;
    ranges_.push_back(ShadowRange{start, end});
    if (asked_ && start <= lastAsked_) {
      coveredUntil_ = std::max(coveredUntil_, end);
    } else {
      ahead_.push_back(ShadowRange{start, end});
      std::push_heap(ahead_.begin(), ahead_.end(), laterStart);
    }
  }
  bool contains(std::size_t line) {
    if (asked_ && line < lastAsked_) {
      ahead_ = ranges_;
      std::make_heap(ahead_.begin(), ahead_.end(), laterStart);
      coveredUntil_ = 0;
    }
    asked_ = true;
    lastAsked_ = line;
    // Every range begun by now covers this line and all later ones until
    // its end: only the furthest end counts.
    while (!ahead_.empty() && ahead_.front().start <= line) {
      coveredUntil_ = std::max(coveredUntil_, ahead_.front().end);
      std::pop_heap(ahead_.begin(), ahead_.end(), laterStart);
      ahead_.pop_back();
    }
    return line < coveredUntil_;
  }
  const std::vector<ShadowRange>& ranges() const { return ranges_; }

 private:
  static bool laterStart(const ShadowRange& a, const ShadowRange& b) { return a.start > b.start; }

  std::vector<ShadowRange> ranges_;
  // Ranges not yet begun at the last line asked, the earliest start on top.
  std::vector<ShadowRange> ahead_;
  std::size_t coveredUntil_ = 0;
  std::size_t lastAsked_ = 0;
  bool asked_ = false;
};

}  // namespace mordwyn::decompiler::passes

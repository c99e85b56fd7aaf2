// The line ranges in which a name being renamed is redeclared and so means
// another variable.
#pragma once

#include <cstddef>
#include <vector>

#include "decompiler/passes/line_helpers.h"

namespace mordwyn::decompiler {

class ShadowRanges {
 public:
  void add(std::size_t start, std::size_t end) {
    if (start < end) ranges_.push_back(shadowRange{start, end});
  }
  bool contains(std::size_t line) const {
    for (const shadowRange& r : ranges_)
      if (r.contains(line)) return true;
    return false;
  }
  const std::vector<shadowRange>& ranges() const { return ranges_; }

 private:
  std::vector<shadowRange> ranges_;
};

}  // namespace mordwyn::decompiler

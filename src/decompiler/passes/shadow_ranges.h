// The line ranges in which a name being renamed is redeclared and so means
// another variable.
#pragma once

#include <cstddef>
#include <vector>

#include "decompiler/passes/line_helpers.h"

namespace mordwyn::decompiler::passes {

class ShadowRanges {
 public:
  void add(std::size_t start, std::size_t end) {
    if (start < end) ranges_.push_back(ShadowRange{start, end});
  }
  bool contains(std::size_t line) const {
    for (const ShadowRange& r : ranges_)
      if (r.contains(line)) return true;
    return false;
  }
  const std::vector<ShadowRange>& ranges() const { return ranges_; }

 private:
  std::vector<ShadowRange> ranges_;
};

}  // namespace mordwyn::decompiler::passes

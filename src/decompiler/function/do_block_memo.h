// What the search for do blocks learns once per function: the answers that
// do not depend on the position being asked about, so that the walker's
// question at every instruction costs a lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "decompiler/flow/reach_summary.h"
#include "decompiler/flow/reg_mask.h"

namespace mordwyn::decompiler::function {

// One walk as the search sees it: its range and the registers that its open
// scopes declare.
struct DoBlockWalkKey {
  int start = 0;
  int end = 0;
  flow::RegMask scoped;
  bool operator==(const DoBlockWalkKey&) const = default;
};

struct DoBlockWalkKeyHash {
  std::size_t operator()(const DoBlockWalkKey& k) const noexcept {
    std::size_t h = std::hash<long long>{}((static_cast<long long>(k.start) << 32) ^ k.end);
    for (std::uint64_t w : k.scoped.w) h ^= std::hash<std::uint64_t>{}(w) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

struct DoBlockMemo {
  // The registers written at or anywhere after each position, made when a do
  // block is first looked for.
  std::optional<flow::ReachSummary> writesAfter;
  // (position << 8 | register) -> the earliest position where the register's
  // lifetime that reaches the position begins; -1 when none was found.
  std::unordered_map<std::uint64_t, int> lifetimeStarts;
  // Per walk: the position where a do block ending after a reused
  // CLOSEUPVALS would have to start -> those CLOSEUPVALS, in code order.
  std::unordered_map<DoBlockWalkKey, std::unordered_map<int, std::vector<int>>, DoBlockWalkKeyHash> walks;
};

}  // namespace mordwyn::decompiler::function

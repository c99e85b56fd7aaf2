// EdgeKey: one control-flow edge, and the per-edge register sets keyed by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "decompiler/flow/reg_mask.h"

namespace mordwyn::decompiler::flow {

struct EdgeKey {
  int from = 0;
  int to = 0;
  bool operator==(const EdgeKey&) const = default;
};

struct EdgeKeyHash {
  std::size_t operator()(const EdgeKey& e) const {
    const auto packed = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(e.from)) << 32) |
                        static_cast<std::uint32_t>(e.to);
    return std::hash<std::uint64_t>{}(packed);
  }
};

// Registers that an edge itself assigns (for-loop variables on entering the body).
using EdgeKillMap = std::unordered_map<EdgeKey, RegMask, EdgeKeyHash>;

}  // namespace mordwyn::decompiler::flow

// The optimisation level and mode of one shard of a round-trip test: the
// tests that compile, decompile and run programs are split this way so
// that CTest runs the shards side by side.
#pragma once

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace mordwyn::testing {

struct LevelShard {
  char level;  // '0', '1' or '2'
  bool exact;
};

inline void printTo(const LevelShard& shard, std::ostream* os) {
  *os << "-O" << shard.level << (shard.exact ? " exact" : " normal");
}

inline std::string levelShardName(const ::testing::TestParamInfo<LevelShard>& info) {
  return std::string("O") + info.param.level + (info.param.exact ? "_exact" : "_normal");
}

inline constexpr LevelShard kLevelShards[] = {{'0', false}, {'0', true},  {'1', false},
                                              {'1', true},  {'2', false}, {'2', true}};

}  // namespace mordwyn::testing

// Effect lists: contents, the largest position and the order they keep as
// they grow, inline and on the heap, while copies share one heap vector.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "decompiler/expr/effect_list.h"

namespace mordwyn::decompiler::expr {
namespace {

void expectMatches(const EffectList& got, const std::vector<int>& want) {
  ASSERT_EQ(got.toVector(), want);
  EXPECT_EQ(got.nonDecreasing(), std::is_sorted(want.begin(), want.end()));
  if (!want.empty()) {
    EXPECT_EQ(got.largest(), *std::max_element(want.begin(), want.end()));
  }
}

TEST(EffectList, LargestAndOrderFollowEveryGrowthAcrossSharedCopies) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    EffectList list;
    std::vector<int> want;
    // Copies taken along the way keep what they held while the list grows.
    std::vector<std::pair<EffectList, std::vector<int>>> copies;
    const int steps = static_cast<int>(rng() % 24);
    for (int s = 0; s < steps; ++s) {
      // Mostly increasing positions, now and then a smaller one.
      const int base = want.empty() ? 0 : want.back();
      const int pc = rng() % 5 == 0 ? static_cast<int>(rng() % 40) - 5 : base + static_cast<int>(rng() % 3);
      switch (rng() % 4) {
        case 0:
        case 1:
          list.push_back(pc);
          want.push_back(pc);
          break;
        case 2: {
          EffectList more{pc, pc + 1};
          if (rng() % 2 == 0) more = EffectList{pc + 2, pc};
          list.append(more);
          want.insert(want.end(), more.begin(), more.end());
          break;
        }
        default:
          copies.emplace_back(list, want);
          break;
      }
      expectMatches(list, want);
    }
    for (const auto& [copy, held] : copies) expectMatches(copy, held);
    list.clear();
    want.clear();
    expectMatches(list, want);
    list.push_back(3);
    list.push_back(1);
    expectMatches(list, {3, 1});
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::expr

#include "decompiler/flow/pc_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace mordwyn::decompiler::flow {
namespace {

std::vector<int> items(const PcList& l) { return std::vector<int>(l.begin(), l.end()); }

// Every length reads back as the vector it was built like, across the move
// from in-place storage to the heap, and a copy, a clear and a reassignment
// leave the original and each other intact.
TEST(PcList, ReadsAsTheVectorItWasBuiltLikeAtEveryLength) {
  for (std::size_t n = 0; n <= 6; ++n) {
    std::vector<int> want;
    PcList l;
    for (std::size_t i = 0; i < n; ++i) {
      const int pc = 100 - 7 * static_cast<int>(i);
      want.push_back(pc);
      l.push_back(pc);
    }
    ASSERT_EQ(items(l), want) << n;
    EXPECT_EQ(l.size(), n);
    EXPECT_EQ(l.empty(), n == 0);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(l[i], want[i]) << n;
    if (n > 0) {
      EXPECT_EQ(l.front(), want.front());
      EXPECT_EQ(l.back(), want.back());
    }
    EXPECT_EQ(PcList(want), l) << n;

    PcList copy = l;
    copy.push_back(-1);
    EXPECT_EQ(items(l), want) << n;
    EXPECT_NE(copy, l);
    copy.clear();
    EXPECT_TRUE(copy.empty());
    copy.push_back(5);
    EXPECT_EQ(items(copy), std::vector<int>{5}) << n;
    copy = {1, 2, 3};
    EXPECT_EQ(items(copy), (std::vector<int>{1, 2, 3})) << n;
    copy = {4};
    EXPECT_EQ(items(copy), std::vector<int>{4}) << n;
    EXPECT_EQ(items(l), want) << n;
  }
}

TEST(PcList, EqualityComparesEntriesInOrder) {
  EXPECT_EQ(PcList{}, PcList{});
  EXPECT_EQ((PcList{3, 1}), (PcList{3, 1}));
  EXPECT_NE((PcList{3, 1}), (PcList{1, 3}));
  EXPECT_NE((PcList{3}), (PcList{3, 3}));
  EXPECT_EQ((PcList{1, 2, 3, 4}), (PcList{1, 2, 3, 4}));
  EXPECT_NE((PcList{1, 2, 3, 4}), (PcList{1, 2, 3, 5}));
}

}  // namespace
}  // namespace mordwyn::decompiler::flow

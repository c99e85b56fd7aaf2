/*
 * Checks register sets over the registers 0 to 255, held as four 64-bit words, against literal
 * member lists and against sets filled one register at a time. The inputs crowd the word edges
 * around 63 and 64, the top of the range and the limits of long long, where shifts and sums go
 * wrong first. Members are expected in ascending order, however they were listed when the set was
 * built.
 */
#include "decompiler/flow/reg_mask.h"

#include <gtest/gtest.h>

#include <limits>

namespace mordwyn::decompiler::flow {
namespace {

TEST(RegMask, MembershipIgnoresRegistersOutsideTheFrameRange) {
  RegMask m = maskBits({-1, 0, 63, 64, 200, 255, 256, 1000});
  EXPECT_EQ(m.members(), (std::vector<int>{0, 63, 64, 200, 255}));
  EXPECT_FALSE(m.has(-1));
  EXPECT_FALSE(m.has(256));
  EXPECT_TRUE(maskBit(256).isZero());
  EXPECT_TRUE(maskBit(-3).isZero());
}

TEST(RegMask, SpansAndBounds) {
  struct Case {
    long long first, n;
    std::vector<int> want;
  };
  // Spans are a start and a count, cut to 0..255: {-2, 4} covers -2 to 1 and leaves {0, 1}. The
  // row starting at 250 cannot form its end by plain addition, since 250 plus the largest long
  // long overflows.
  const Case cases[] = {
      {3, 0, {}}, {3, -2, {}}, {3, 3, {3, 4, 5}}, {254, 5, {254, 255}}, {-2, 4, {0, 1}},
      {62, 4, {62, 63, 64, 65}}, {255, 1, {255}}, {256, 3, {}}, {-5, 5, {}},
      {250, std::numeric_limits<long long>::max(), {250, 251, 252, 253, 254, 255}},
      {std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max(), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(maskSpan(c.first, c.n).members(), c.want) << c.first << "," << c.n;
  EXPECT_TRUE(maskAbove(5, 5).isZero());
  EXPECT_TRUE(maskAbove(6, 2).isZero());
  EXPECT_EQ(maskAbove(62, 66).members(), (std::vector<int>{62, 63, 64, 65}));
  EXPECT_EQ(maskAbove(-100, 2).members(), (std::vector<int>{0, 1}));
  EXPECT_EQ(maskAbove(0, 1000).count(), 256);
  EXPECT_EQ(maskAbove(64, 128).w, (std::array<std::uint64_t, 4>{0, ~std::uint64_t{0}, 0, 0}));
  EXPECT_EQ(maskAbove(0, 64).w, (std::array<std::uint64_t, 4>{~std::uint64_t{0}, 0, 0, 0}));
  EXPECT_EQ(maskAbove(63, 64).members(), (std::vector<int>{63}));
  // Word-wise building must agree with adding the registers one by one.
  for (int first = 0; first <= 256; first += 7)
    for (int limit = first; limit <= 260; limit += 11) {
      RegMask slow;
      for (int r = first; r < limit; ++r) slow.add(r);
      EXPECT_EQ(maskAbove(first, limit), slow) << first << ".." << limit;
    }
}

TEST(RegMask, SetAlgebraAndSingle) {
  RegMask a = maskBits({1, 2, 130}), b = maskBits({2, 200});
  EXPECT_EQ(a.or_(b).members(), (std::vector<int>{1, 2, 130, 200}));
  EXPECT_EQ(a.and_(b).members(), (std::vector<int>{2}));
  EXPECT_EQ(a.andNot(b).members(), (std::vector<int>{1, 130}));
  // An empty set and a set of several members both give nullopt, so register 0 stays distinct from
  // "none".
  EXPECT_EQ(RegMask{}.singleReg(), std::nullopt);
  EXPECT_EQ(a.singleReg(), std::nullopt);
  EXPECT_EQ(maskBit(200).singleReg(), 200);
  EXPECT_EQ(maskBit(0).singleReg(), 0);
  std::vector<int> seen;
  maskBits({255, 3, 64, 0}).forEach([&](int r) { seen.push_back(r); });
  EXPECT_EQ(seen, (std::vector<int>{0, 3, 64, 255}));
  seen.clear();
  maskBits({200, 70}).forEach([&](int r) { seen.push_back(r); });
  EXPECT_EQ(seen, (std::vector<int>{70, 200})) << "members above the first word only";
}

}  // namespace
}  // namespace mordwyn::decompiler::flow

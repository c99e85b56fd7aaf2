#include "decompiler/flow/reg_mask.h"

#include <gtest/gtest.h>

namespace mordwyn::decompiler {
namespace {

TEST(RegMask, MembershipIgnoresRegistersOutsideTheFrameRange) {
  regMask m = maskBits({-1, 0, 63, 64, 200, 255, 256, 1000});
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
  const Case cases[] = {
      {3, 0, {}}, {3, -2, {}}, {3, 3, {3, 4, 5}}, {254, 5, {254, 255}}, {-2, 4, {0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(maskSpan(c.first, c.n).members(), c.want) << c.first << "," << c.n;
  EXPECT_TRUE(maskAbove(5, 5).isZero());
  EXPECT_TRUE(maskAbove(6, 2).isZero());
  EXPECT_EQ(maskAbove(62, 66).members(), (std::vector<int>{62, 63, 64, 65}));
}

TEST(RegMask, SetAlgebraAndSingle) {
  regMask a = maskBits({1, 2, 130}), b = maskBits({2, 200});
  EXPECT_EQ(a.or_(b).members(), (std::vector<int>{1, 2, 130, 200}));
  EXPECT_EQ(a.and_(b).members(), (std::vector<int>{2}));
  EXPECT_EQ(a.andNot(b).members(), (std::vector<int>{1, 130}));
  EXPECT_FALSE(regMask{}.singleReg().ok);
  EXPECT_EQ(regMask{}.singleReg().reg, 0);
  EXPECT_FALSE(a.singleReg().ok);
  auto s = maskBit(200).singleReg();
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.reg, 200);
}

}  // namespace
}  // namespace mordwyn::decompiler

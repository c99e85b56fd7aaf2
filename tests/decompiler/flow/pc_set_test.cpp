/*
 * Checks that a position set limited to a range gives the same answers as an unlimited set of the
 * same size inside that range, and holds nothing outside it. Both sets get the same inserts, then
 * membership, order and count are compared, and a second test covers equality between sets with
 * different ranges.
 */
#include "decompiler/flow/pc_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace mordwyn::decompiler::flow {
namespace {

std::vector<int> members(const PcSet& s) {
  std::vector<int> out;
  s.forEach([&](int pc) { out.push_back(pc); });
  return out;
}

// A bounded set answers as the whole-function set does for every position
// its range holds, and as an empty one outside it.
TEST(PcSet, BoundedRangeAnswersAsTheWholeSetInsideIt) {
  struct Case {
    std::size_t size;
    int lo, hi;
  };
  const Case cases[] = {
      {300, 0, -1},   {300, 70, 200}, {300, 64, 128}, {300, 63, 65},  {300, 129, -1}, {300, 250, 1000},
      {300, 200, 100}, {300, 300, -1}, {300, 500, 600}, {300, -40, 10}, {300, 5, 0},   {0, 0, -1},
  };
  for (const Case& c : cases) {
    PcSet whole(c.size), bounded(c.size, c.lo, c.hi);
    // A negative hi means up to the size, and a larger one is cut to it: {300, 250, 1000} ends at
    // 300.
    const int end = c.hi < 0 ? static_cast<int>(c.size) : std::min(c.hi, static_cast<int>(c.size));
    for (int pc = -3; pc < static_cast<int>(c.size) + 3; ++pc) {
      // Leaves out every third position, such as 1 and 4, so the sets have gaps.
      if ((pc + 3) % 3 == 1) continue;
      const bool inside = pc >= c.lo && pc < end;
      // The && keeps positions outside the range from being inserted into whole.
      EXPECT_EQ(bounded.insert(pc), inside && whole.insert(pc)) << c.lo << "," << c.hi << " pc " << pc;
    }
    for (int pc = -3; pc < static_cast<int>(c.size) + 3; ++pc)
      EXPECT_EQ(bounded.contains(pc), pc >= c.lo && pc < end && whole.contains(pc)) << c.lo << "," << c.hi << " pc " << pc;
    std::vector<int> want;
    whole.forEach([&](int pc) {
      if (pc >= c.lo && pc < end) want.push_back(pc);
    });
    EXPECT_EQ(members(bounded), want) << c.lo << "," << c.hi;
    EXPECT_EQ(bounded.count(), want.size()) << c.lo << "," << c.hi;
    EXPECT_LE(bounded.rangeBegin(), bounded.rangeEnd());
  }
}

TEST(PcSet, EqualityIgnoresTheRangeAndRepeatedInserts) {
  PcSet bounded(400, 130, 260);
  for (int pc : {130, 190, 259, 190}) bounded.insert(pc);
  PcSet whole(400);
  for (int pc : {259, 130, 190}) whole.insert(pc);
  EXPECT_EQ(bounded, whole);
  EXPECT_EQ(members(bounded), (std::vector<int>{130, 190, 259}));
  EXPECT_FALSE(bounded.insert(260));
  EXPECT_FALSE(bounded.insert(129));
  whole.insert(3);
  EXPECT_FALSE(bounded == whole);
  EXPECT_EQ(PcSet(400, 50, 60), PcSet{});
}

}  // namespace
}  // namespace mordwyn::decompiler::flow

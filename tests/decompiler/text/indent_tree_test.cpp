#include "decompiler/text/indent_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace mordwyn::decompiler::text {
namespace {

// Every size around the powers of two (the tree pads to one), ignored lines
// among the values: both searches agree with a plain walk for every start
// and bound.
TEST(IndentTree, SearchesAgreeWithAWalkForEverySize) {
  for (std::size_t n = 0; n <= 70; ++n) {
    std::vector<std::ptrdiff_t> values(n);
    for (std::size_t i = 0; i < n; ++i)
      values[i] = i % 7 == 3 ? IndentTree::ignored : static_cast<std::ptrdiff_t>((i * 5 + n) % 9);
    const IndentTree tree(values);
    ASSERT_EQ(tree.size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(tree.value(i), values[i]) << n << " " << i;
    for (std::ptrdiff_t bound = 0; bound <= 10; ++bound) {
      for (std::size_t from = 0; from <= n + 1; ++from) {
        std::size_t first = n;
        for (std::size_t i = from; i < n; ++i)
          if (values[i] < bound) {
            first = i;
            break;
          }
        EXPECT_EQ(tree.firstBelow(from, bound), first) << n << " " << from << " " << bound;
        std::size_t last = n;
        for (std::size_t i = std::min(from, n); i-- > 0;)
          if (values[i] < bound) {
            last = i;
            break;
          }
        EXPECT_EQ(tree.lastBelow(from, bound), last) << n << " " << from << " " << bound;
      }
    }
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::text

#include "decompiler/text/word_postings.h"

#include <gtest/gtest.h>

#include <vector>

namespace mordwyn::decompiler::text {
namespace {

std::vector<std::size_t> listed(const WordPostings& words, std::string_view word) {
  const std::span<const std::size_t> at = words.linesOf(word);
  return {at.begin(), at.end()};
}

// Generated names of the prefix, read from the raw bytes: strings and
// comments count, a word may start right after a digit, fields count (the
// readers test each line again), and other words are not listed.
TEST(WordPostings, GeneratedNamesOncePerLine) {
  const Lines lines = {
      "local r1 = r1 + r12",  // 0
      "ar1 = r1x",            // 1
      "print(\"r3\") -- r1",  // 2
      "r",                    // 3
      "t.r12 = 1r4",          // 4
      "local r2_7 = r2",      // 5
  };
  const WordPostings words(lines, "r");
  EXPECT_EQ(listed(words, "r1"), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(listed(words, "r12"), (std::vector<std::size_t>{0, 4}));
  EXPECT_EQ(listed(words, "r3"), (std::vector<std::size_t>{2}));
  EXPECT_EQ(listed(words, "r4"), (std::vector<std::size_t>{4}));
  EXPECT_EQ(listed(words, "r2_7"), (std::vector<std::size_t>{5}));
  EXPECT_EQ(listed(words, "r2"), (std::vector<std::size_t>{5}));
  EXPECT_TRUE(listed(words, "ar1").empty());
  EXPECT_TRUE(listed(words, "print").empty());
  EXPECT_EQ(words.all().size(), 6u);
  EXPECT_TRUE(WordPostings(lines, "").all().empty());

  const std::span<const std::size_t> range = words.linesOf("r1", 1, 3);
  EXPECT_EQ(std::vector<std::size_t>(range.begin(), range.end()), (std::vector<std::size_t>{2}));
}

// A prefix whose first byte starts many other words, leading zeros and
// long numbers: each spelling is a word of its own.
TEST(WordPostings, LongerPrefixesAndEverySpellingOfANumber) {
  const Lines lines = {
      "local __r1 = a__r1 + 9__r2 + _x",  // 0
      "__r01 = __r1 .. __r10000",         // 1
      "x = __r2_3 __r",                   // 2
  };
  const WordPostings words(lines, "__r");
  EXPECT_EQ(listed(words, "__r1"), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(listed(words, "__r2"), (std::vector<std::size_t>{0}));
  EXPECT_EQ(listed(words, "__r01"), (std::vector<std::size_t>{1}));
  EXPECT_EQ(listed(words, "__r10000"), (std::vector<std::size_t>{1}));
  EXPECT_EQ(listed(words, "__r2_3"), (std::vector<std::size_t>{2}));
  EXPECT_EQ(words.all().size(), 5u);
}

// A line that gains a name is listed under it; one that loses a name stays.
TEST(WordPostings, ListsOnlyGrow) {
  WordPostings words(Lines{"print(r1)", "print(x)"}, "r");
  EXPECT_FALSE(words.noteLine(0, "print(count)"));
  EXPECT_EQ(listed(words, "r1"), (std::vector<std::size_t>{0}));
  EXPECT_TRUE(words.noteLine(1, "print(r1, r9)"));
  EXPECT_EQ(listed(words, "r1"), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(listed(words, "r9"), (std::vector<std::size_t>{1}));
  EXPECT_FALSE(words.noteLine(1, "print(r1)"));
}

}  // namespace
}  // namespace mordwyn::decompiler::text

#include "decompiler/text/for_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mordwyn::decompiler::text {
namespace {

std::vector<std::string> strings(const std::vector<std::string_view>& views) { return {views.begin(), views.end()}; }

// Numeric and generic loops, a header over several lines (the range goes
// on below), and lines that name no separator.
TEST(ForHeaderNames, VariablesSeparatorAndWhatFollows) {
  struct Case {
    const char* line;
    std::vector<std::string> variables, after;
    bool separated, generic;
  };
  const Case cases[] = {
      {"for i = 1, n do", {"i"}, {"1", ",", "n", "do"}, true, false},
      {"for k, v in pairs(t) do", {"k", "v"}, {"pairs", "(", "t", ")", "do"}, true, true},
      {"for i = 1, #{", {"i"}, {"1", ",", "#", "{"}, true, false},
      {"for _, x in t.items do", {"_", "x"}, {"t", ".", "do"}, true, true},
      {"for broken", {"broken"}, {}, false, false},
  };
  Tokenizer tokenizer;
  for (const Case& c : cases) {
    const ForHeaderNames got = forHeaderNames(tokenizer, c.line);
    EXPECT_EQ(strings(got.variables), c.variables) << c.line;
    EXPECT_EQ(strings(got.after), c.after) << c.line;
    EXPECT_EQ(got.separated, c.separated) << c.line;
    EXPECT_EQ(got.generic, c.generic) << c.line;
  }
  const ForBinding reads = forLoopBinding(tokenizer, "for i = i, 3 do", "i");
  EXPECT_TRUE(reads.binds);
  EXPECT_TRUE(reads.readsItself);
  EXPECT_FALSE(forLoopBinding(tokenizer, "for k in pairs(i) do", "i").binds);
}

}  // namespace
}  // namespace mordwyn::decompiler::text

#include "decompiler/passes/loop_variables.h"

#include <gtest/gtest.h>

namespace mordwyn::decompiler::passes {
namespace {

// A loop that rebinds a name reads the outer variable in its range, on the
// header's line or its later lines, but not in its body or in strings.
TEST(LoopReadsOuter, RangeAndLaterHeaderLines) {
  struct Case {
    text::Lines lines;
    bool reads;
  };
  const Case cases[] = {
      {{"for r5 = r5, 3 do", "end"}, true},
      {{"for r5 = 1, n do", "    print(r5)", "end"}, false},
      {{"for r5 in next, r5 do", "end"}, true},
      {{"for r5 in f(\"r5\") do", "end"}, false},
      {{"for k,r5 in(r5)do", "end"}, true},
      {{"for r5 = 1, #{", "    r5,", "} do", "end"}, true},
      {{"for r5 = 1, #{", "    \"r5\",", "} do", "    print(r5)", "end"}, false},
  };
  text::Tokenizer tokenizer;
  for (const Case& c : cases) {
    const text::LineDocument document(c.lines, "r");
    const text::Rebinding binding = text::readRebinding(document, 0, "r5");
    ASSERT_EQ(binding.declares, text::Declares::loopVariable) << c.lines[0];
    EXPECT_EQ(loopReadsOuter(document, 0, binding, "r5", tokenizer), c.reads) << c.lines[0];
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::passes

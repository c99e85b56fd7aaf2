/*
 * Puts random line layouts to VisibleLocalIndex and to isDeclaredLocalOrParam and requires the
 * same answer from both. The index is built once per layout and then asked many times, while the
 * plain function is handed the lines on every call.
 */
#include <gtest/gtest.h>

#include <random>

#include "decompiler/passes/temp_elimination.h"
#include "decompiler/passes/visible_locals.h"

namespace mordwyn::decompiler::passes {
namespace {

TEST(VisibleLocalIndex, AnswersAsIsDeclaredLocalOrParamOnRandomLayouts) {
  std::mt19937 rng(9);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const std::string texts[] = {"local a = 1",         "local b",          "print(a, b)", "for a, i in pairs(t) do",
                               "for b = a, 3 do",     "f(function(a, c)", "function g(b)", "",
                               std::string(text::lineGapSentinel), "local function a()", "end", "a = b",
                               "for c = 1, #{",       "} do",             "for i in f(function()", "end) do"};
  const char* names[] = {"a", "b", "c", "i", "t"};
  for (int round = 0; round < 300; ++round) {
    text::Lines lines;
    const int count = pick(30);
    for (int k = 0; k < count; ++k) lines.push_back(std::string(4 * pick(4), ' ') + texts[pick(16)]);
    VisibleLocalIndex index(lines);
    // i also takes lines.size(), the position just past the last line, so a layout of no lines
    // still gets its questions. Lines are indented by 12 at most, so indent 16 lies deeper than
    // all of them.
    for (std::size_t i = 0; i <= lines.size(); ++i)
      for (std::size_t n = 0; n <= 16; n += 4)
        for (const char* name : names)
          ASSERT_EQ(index.isDeclared(lines, i, n, name), isDeclaredLocalOrParam(lines, i, n, name))
              << "round " << round << " line " << i << " indent " << n << " name " << name << "\n"
              << ::testing::PrintToString(lines);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::passes

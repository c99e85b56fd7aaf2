/*
 * Checks ShadowRanges against a plain scan of the same ranges held in a vector. A test is a list
 * of steps that add a range or ask about a line, and one driver replays the list on both sides, so
 * the expected answers are computed, not written down. Hand-written walks cover named edge cases,
 * and random walks mix them.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "decompiler/passes/shadow_ranges.h"

namespace mordwyn::decompiler::passes {
namespace {

// One step of a walk: add [a, b), or ask whether line a is shadowed.
struct Step {
  bool add = false;
  std::size_t a = 0;
  std::size_t b = 0;
};

bool naiveContains(const std::vector<ShadowRange>& ranges, std::size_t line) {
  for (const ShadowRange& r : ranges)
    if (r.contains(line)) return true;
  return false;
}

// Runs the steps, checking every answer against a scan of the ranges added so far.
void expectLikeScan(const std::vector<Step>& steps, const std::string& label) {
  ShadowRanges shadows;
  std::vector<ShadowRange> added;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (s.add) {
      shadows.add(s.a, s.b);
      // Empty ranges stay out of the reference list, so the closing size check requires add to
      // drop {4, 4} and the reversed {6, 2}.
      if (s.a < s.b) added.push_back({s.a, s.b});
    } else {
      EXPECT_EQ(shadows.contains(s.a), naiveContains(added, s.a)) << label << ", step " << i << ", line " << s.a;
    }
  }
  EXPECT_EQ(shadows.ranges().size(), added.size()) << label;
}

Step add(std::size_t a, std::size_t b) { return {true, a, b}; }
Step ask(std::size_t line) { return {false, line, 0}; }

TEST(ShadowRanges, AnswersLikeAScanOfEveryRange) {
  struct Case {
    const char* label;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"ranges ahead of the walk begin later", {add(3, 5), add(8, 9), ask(0), ask(3), ask(4), ask(5), ask(8), ask(9)}},
      {"a range added at the line asked", {ask(2), add(2, 4), ask(2), ask(3), ask(4)}},
      {"a range begun behind the walk still covers ahead", {ask(6), add(1, 9), ask(7), ask(9)}},
      {"nested and overlapping ranges", {add(1, 10), add(2, 3), add(9, 12), ask(2), ask(3), ask(10), ask(11), ask(12)}},
      {"empty ranges are dropped", {add(4, 4), add(6, 2), ask(4), ask(5)}},
      {"a second walk from the start",
       {add(2, 4), ask(1), ask(3), ask(7), add(8, 9), ask(8), ask(0), ask(2), ask(5), ask(8), ask(9)}},
      {"a range added after walking back", {ask(9), ask(1), add(1, 3), ask(2), ask(3), ask(9)}},
  };
  for (const Case& c : cases) expectLikeScan(c.steps, c.label);
}

TEST(ShadowRanges, RandomWalksAnswerLikeAScan) {
  // The seed is fixed and mt19937's sequence is set by the standard, so a failing walk number can
  // be reproduced.
  std::mt19937 random(49);
  for (int walk = 0; walk < 200; ++walk) {
    std::vector<Step> steps;
    std::size_t line = 0;
    for (int i = 0; i < 60; ++i) {
      // Rolls 0 to 3 add a range, 4 to 8 ask 0 to 2 lines further on, and 9 asks somewhere from 0
      // to the current line.
      const unsigned roll = random() % 10;
      if (roll < 4) {
        const std::size_t start = line + random() % 6 - (line > 0 && roll == 0 ? 1 : 0);
        steps.push_back(add(start, start + random() % 8));
      } else {
        // Mostly ascending, sometimes back to an earlier line.
        line = roll == 9 ? random() % (line + 1) : line + random() % 3;
        steps.push_back(ask(line));
      }
    }
    expectLikeScan(steps, "walk " + std::to_string(walk));
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::passes

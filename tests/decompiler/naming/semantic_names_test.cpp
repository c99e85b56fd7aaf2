#include "decompiler/naming/semantic_names.h"

#include <gtest/gtest.h>

#include <string>

#include "naming_test_support.h"

namespace mordwyn::decompiler::naming {
namespace {

using naming_test::linesOf;
using naming_test::textOf;

TEST(RefineSemanticNames, EmptyAndUnchangedScripts) {
  EXPECT_TRUE(withSemanticNames({}, "r").empty());
  const text::Lines named = linesOf("local count = 0\nfor i = 1, 3 do\n    count += i\nend\nprint(count)\n");
  EXPECT_EQ(withSemanticNames(named, "r"), named);
  // An empty prefix marks no name as generated.
  const text::Lines registers = linesOf("local r1 = os.clock()\nprint(r1)\n");
  EXPECT_EQ(withSemanticNames(registers, ""), registers);
}

TEST(RefineSemanticNames, StepsFeedEachOther) {
  // The local passed to greet is named after greet's parameter, which gets
  // its own name from its uses in the first round: the signatures are
  // read again at the start of the second.
  const text::Lines before = linesOf(
      "local Players = game:GetService(\"Players\")\n"
      "local function greet(r1)\n"
      "    print(r1.DisplayName)\n"
      "end\n"
      "local r2 = os.clock()\n"
      "for r3, r4 in ipairs(Players:GetPlayers()) do\n"
      "    print(r4)\n"
      "end\n"
      "local r5 = pick()\n"
      "greet(r5)\n"
      "print(os.clock() - r2)\n");
  const text::Lines after = withSemanticNames(before, "r");
  EXPECT_EQ(textOf(after),
            "local Players = game:GetService(\"Players\")\n"
            "local function greet(player)\n"
            "    print(player.DisplayName)\n"
            "end\n"
            "local now = os.clock()\n"
            "for index, value in ipairs(Players:GetPlayers()) do\n"
            "    print(value)\n"
            "end\n"
            "local player = pick()\n"
            "greet(player)\n"
            "print(os.clock() - now)\n");
}

TEST(RefineSemanticNames, NamesGivenEarlierInAStepAreTaken) {
  const text::Lines before = linesOf(
      "local r1 = os.clock()\n"
      "print(r1)\n"
      "if a then\n"
      "    local r2 = os.clock()\n"
      "    print(r2)\n"
      "end\n"
      "local r3 = os.clock()\n"
      "print(r3)\n");
  EXPECT_EQ(textOf(withSemanticNames(before, "r")),
            "local now = os.clock()\n"
            "print(now)\n"
            "if a then\n"
            "    local now2 = os.clock()\n"
            "    print(now2)\n"
            "end\n"
            "local now2 = os.clock()\n"  // the deeper now2 is out of sight here
            "print(now2)\n");
}

TEST(RefineSemanticNames, ManyVisibleNamesOfOneBaseStopTheNumbering) {
  // Hundreds of visible "now" variants: past the lookup bound a register
  // keeps its name rather than the pass reading them all for every rename.
  text::Lines before;
  for (int k = 0; k < 400; ++k) {
    before.push_back("local r1 = os.clock()");
    before.push_back("print(r1)");
  }
  const text::Lines after = withSemanticNames(before, "r");
  EXPECT_EQ(after[0], "local now = os.clock()");
  EXPECT_EQ(after[2], "local now2 = os.clock()");
  EXPECT_EQ(after[3], "print(now2)");
  EXPECT_EQ(after[798], "local r1 = os.clock()");
  EXPECT_EQ(after[799], "print(r1)");
}

TEST(RefineSemanticNames, MarkerLinesPassThrough) {
  const text::Lines before = {"local r1 = os.clock()", std::string(text::lineGapSentinel), "    " + std::string(text::lineGapSentinel),
                        "print(r1)"};
  const text::Lines after = withSemanticNames(before, "r");
  EXPECT_EQ(after, (text::Lines{"local now = os.clock()", std::string(text::lineGapSentinel),
                          "    " + std::string(text::lineGapSentinel), "print(now)"}));
}

TEST(RefineSemanticNames, AtMostFourRounds) {
  // Each round can name only one more link of this chain: the call site
  // of f names g's parameter, which is in turn passed on to h, and so on.
  const text::Lines before = linesOf(
      "local function f(target)\n"
      "end\n"
      "local function g1(r1)\n"
      "    f(r1)\n"
      "end\n"
      "local function g2(r2)\n"
      "    g1(r2)\n"
      "end\n"
      "local function g3(r3)\n"
      "    g2(r3)\n"
      "end\n"
      "local function g4(r4)\n"
      "    g3(r4)\n"
      "end\n"
      "local function g5(r5)\n"
      "    g4(r5)\n"
      "end\n");
  const std::string after = textOf(withSemanticNames(before, "r"));
  EXPECT_NE(after.find("g4(target)"), std::string::npos) << after;
  EXPECT_NE(after.find("local function g5(r5)"), std::string::npos) << after;
}

}  // namespace
}  // namespace mordwyn::decompiler::naming

/*
 * Drives the marker helpers with tables of literal lines and expected answers. Recognition has two
 * strengths: a line starting with the tag head counts as a sentinel whatever follows, but gives a
 * number only when the rest parses as a positive 64-bit integer. The list helpers build on both,
 * so kHead + "0" is stripped or skipped like a marker, yet supplies no line number.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "decompiler/text/line_model.h"
#include "support/line_markers.h"

namespace mordwyn::decompiler::text {
namespace {

using testing::kGap;
const std::string kHead(exactLineTagHead);
using testing::tag;

TEST(MarkerLines, TagTextAndRoundTrip) {
  // The length of 6 is needed: a std::string built from the bare literal would stop at the zero
  // byte after the two dashes.
  EXPECT_EQ(tag(12), std::string("--\0L12", 6));
  for (std::int64_t n : {std::int64_t{1}, std::int64_t{9}, std::int64_t{10}, std::int64_t{4096},
                         std::numeric_limits<std::int64_t>::max()}) {
    const ExactLineTag parsed = parseExactLineTag(makeExactLineTag(n));
    EXPECT_EQ(parsed, n);
  }
}

TEST(MarkerLines, ParseExactLineTag) {
  struct Case {
    std::string line;
    std::int64_t want;
    bool ok;
  };
  // Rejected rows expect 0, which no accepted row uses. "007" gives 7, so leading zeros are plain
  // decimal, and "--L12" fails because it lacks the zero byte of the head.
  const Case cases[] = {
      {"        " + tag(12), 12, true},
      {tag(12) + " \t", 12, true},
      {"\xC2\xA0" + tag(5) + "\xE3\x80\x80", 5, true},  // Unicode blanks are trimmed too
      {kHead + "+7", 7, true},
      {kHead + "007", 7, true},
      {kHead + "0", 0, false},
      {kHead + "-3", 0, false},
      {kHead + "+", 0, false},
      {kHead, 0, false},
      {kHead + "12 x", 0, false},
      {kHead + "1_000", 0, false},
      {kHead + "9223372036854775808", 0, false},  // beyond 64 bits
      {kGap, 0, false},
      {std::string("--\0M12", 6), 0, false},
      {"--L12", 0, false},
      {"", 0, false},
  };
  for (const auto& c : cases) {
    const ExactLineTag parsed = parseExactLineTag(c.line);
    // Presence is checked apart from the value, because value_or(0) alone could not tell a
    // rejected line from a tag wrongly read as 0.
    EXPECT_EQ(parsed.has_value(), c.ok) << ::testing::PrintToString(c.line);
    EXPECT_EQ(parsed.value_or(0), c.want) << ::testing::PrintToString(c.line);
  }
}

TEST(MarkerLines, IsLineSentinel) {
  struct Case {
    std::string line;
    bool want;
  };
  const Case cases[] = {
      {"--", false},
      {kGap, true},
      {kGap + " ", true},
      {"    " + kGap, true},
      {kHead + "abc", true},  // only the head is examined
      {kHead, true},
      {kHead + "0", true},
      {"    " + tag(3), true},
      {"-- a comment", false},
      {std::string("--\0X", 4), false},
      {kGap + "x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLineSentinel(c.line), c.want) << ::testing::PrintToString(c.line);
}

TEST(MarkerLines, SingleRealLine) {
  struct Case {
    Lines lines;
    std::string line;
    std::int64_t tag;
    bool ok;
  };
  // The last valid tag before the real line wins: 3, then 5, then the line gives 5, and the 9
  // after it is ignored. With no real line the tag is still reported while ok is false; with two
  // real lines everything stays empty or zero.
  const Case cases[] = {
      {{tag(3), tag(5), "    x = 1", tag(9)}, "    x = 1", 5, true},
      {{tag(3), kGap}, "", 3, false},
      {{"a()", "b()"}, "", 0, false},
      {{}, "", 0, false},
      {{kHead + "0", "f()"}, "f()", 0, true},  // an invalid tag is skipped without a number
      {{kGap, "  g()  ", kGap}, "  g()  ", 0, true},
  };
  for (const auto& c : cases) {
    const SingleRealLine got = singleRealLine(c.lines);
    EXPECT_EQ(got.line, c.line);
    EXPECT_EQ(got.tag, c.tag);
    EXPECT_EQ(got.ok, c.ok);
  }
}

TEST(MarkerLines, PeelLeadingExactTag) {
  // The gap in front hides the tag behind it, because a tag is peeled from the first element or
  // not at all.
  const Lines notFirst{kGap, tag(4), "x()"};
  PeeledTag peeled = peelLeadingExactTag(notFirst);
  EXPECT_EQ(peeled.tag, "");
  EXPECT_EQ(peeled.rest, notFirst);

  peeled = peelLeadingExactTag({"    " + tag(4), "x()"});
  EXPECT_EQ(peeled.tag, "    " + tag(4));  // indentation kept
  EXPECT_EQ(peeled.rest, Lines{"x()"});

  peeled = peelLeadingExactTag({kHead + "0", "x()"});
  EXPECT_EQ(peeled.tag, "");
  EXPECT_EQ(peeled.rest.size(), 2u);

  peeled = peelLeadingExactTag({});
  EXPECT_EQ(peeled.tag, "");
  EXPECT_TRUE(peeled.rest.empty());
}

TEST(MarkerLines, MinTargetLine) {
  // The result 0 can stand for "no target line" because valid tags start at 1; the trailing zero
  // tag therefore must not pull the minimum below 3.
  EXPECT_EQ(minTargetLineInLines({tag(8), "x()", tag(3), kHead + "0"}), 3);
  EXPECT_EQ(minTargetLineInLines({"x()", kGap}), 0);
  EXPECT_EQ(minTargetLineInLines({}), 0);
}

TEST(MarkerLines, StripLineGapSentinels) {
  Lines plain{"a", "", "b"};
  // Taken before the move, since a moved vector keeps its buffer and equal addresses then show
  // that no new list was built.
  const auto* storage = plain.data();
  Lines same = stripLineGapSentinels(std::move(plain));
  EXPECT_EQ(same.data(), storage);  // unchanged input is handed back, not rebuilt
  EXPECT_EQ(same, (Lines{"a", "", "b"}));

  EXPECT_EQ(stripLineGapSentinels({"a", kGap, "    " + tag(7), "b", kHead + "x", "  " + kGap + " "}),
            (Lines{"a", "b"}));
}

TEST(MarkerLines, IndentLinesAndIndentOf) {
  EXPECT_EQ(indentLines({"x = 1", "", "    y()", kGap}),
            (Lines{"    x = 1", "", "        y()", "    " + kGap}));
  EXPECT_EQ(indentOf("    x"), 4u);
  EXPECT_EQ(indentOf("  \tx"), 2u);  // a tab ends the count
  EXPECT_EQ(indentOf("   "), 3u);
  EXPECT_EQ(indentOf(""), 0u);
  // Deep indents, past eight blanks and ended by a tab or the line's end.
  for (const std::size_t n : {7u, 8u, 9u, 16u, 19u}) {
    EXPECT_EQ(indentOf(std::string(n, ' ') + "x"), n);
    EXPECT_EQ(indentOf(std::string(n, ' ')), n);
    // With n = 7 the tab is the eighth character, and the eight blanks behind it must not raise
    // the count.
    EXPECT_EQ(indentOf(std::string(n, ' ') + "\t" + std::string(8, ' ')), n);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::text

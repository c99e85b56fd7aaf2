#include "decompiler/text/line_document.h"

#include <gtest/gtest.h>

#include <string>

#include "support/line_markers.h"

namespace mordwyn::decompiler {
namespace {

using testing::kGap;
constexpr std::size_t none = LineDocument::none;

// One function with a loop, a comment, a gap marker and white space: which
// lines hold statements, the header each sits under and the walk up.
TEST(LineDocument, ParentsAndTheWalkUpSkipLinesWithoutStatements) {
  const Lines lines = {
      "local t = {}",              // 0
      "function f(a)",             // 1
      "    -- note",               // 2
      "    for i = 1, 3 do",       // 3
      "",                          // 4
      "        print(i)",          // 5
      std::string("    ") + kGap,  // 6
      "\t",                        // 7
      "    end",                   // 8
      "end",                       // 9
  };
  const LineDocument doc(lines);
  ASSERT_EQ(doc.size(), lines.size());
  struct Case {
    std::size_t line, indent, parent;
    bool blank, passedOver;
  };
  const Case cases[] = {
      {0, 0, none, false, false}, {1, 0, none, false, false}, {2, 4, none, false, true},
      {3, 4, 1, false, false},    {4, 0, none, true, true},   {5, 8, 3, false, false},
      {6, 4, none, true, true},   {7, 0, none, true, true},   {8, 4, 1, false, false},
      {9, 0, none, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(doc.indent(c.line), c.indent) << c.line;
    EXPECT_EQ(doc.parent(c.line), c.parent) << c.line;
    EXPECT_EQ(doc.blank(c.line), c.blank) << c.line;
    EXPECT_EQ(doc.passedOver(c.line), c.passedOver) << c.line;
  }
  EXPECT_EQ(doc.previousLineWithin(8, 4), 3u);  // past the deeper body to its header
  EXPECT_EQ(doc.previousLineWithin(5, 3), 1u);
  EXPECT_EQ(doc.previousLineWithin(3, 0), 1u);
  EXPECT_EQ(doc.previousLineWithin(0, 8), none);
  // The loop body ends at "end"; the function body at the last line.
  EXPECT_EQ(doc.blockEnd(5, 8), 8u);
  EXPECT_EQ(doc.blockEnd(3, 4), 9u);
}

TEST(LineDocument, HeaderFirstLineFindsTheStartOfAHeaderOverSeveralLines) {
  const Lines lines = {
      "for _, v in ipairs({",  // 0
      "    1,",                // 1
      "    2,",                // 2
      "}) do",                 // 3
      "    print(v)",          // 4
      "end",                   // 5
      "while x do",            // 6
      "end",                   // 7
  };
  const LineDocument doc(lines);
  EXPECT_EQ(doc.headerFirstLine(3), 0u);
  EXPECT_EQ(doc.headerFirstLine(6), 6u);
  EXPECT_EQ(doc.headerFirstLine(4), 4u);
}

// The condition of an "until" over several lines still belongs to the body.
TEST(LineDocument, ARepeatBodyEndsAfterItsWholeUntilCondition) {
  const Lines lines = {
      "repeat",          // 0
      "    local x = f()",  // 1
      "until g(",        // 2
      "    x",           // 3
      ")",               // 4
      "print(1)",        // 5
  };
  const LineDocument doc(lines);
  EXPECT_EQ(doc.blockEnd(1, 4), 5u);
  EXPECT_EQ(doc.blockEnd(0, 0), lines.size());
}

}  // namespace
}  // namespace mordwyn::decompiler

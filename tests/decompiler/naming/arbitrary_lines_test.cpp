// The whole pass over lines made of random pieces of Luau: it must not fail,
// must keep the number of lines and every line's indent, and must hand
// marker lines back whole.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "decompiler/naming/semantic_names.h"

namespace mordwyn::decompiler::naming {
namespace {

TEST(RefineSemanticNames, ArbitraryLinesKeepTheirShape) {
  const char* const pieces[] = {
      "local ", "r1", "r2", "r3", " = ", "=", "function(", "function ", "local function ", ")", "(", " end", "end",
      "for ", " in ", "pairs(", "ipairs(", " do", "do", "if ", " then", "while ", "repeat", "until ", "{", "}", "[",
      "]", ",", ".", ":", "\"", "`", "\\", "--", "#", " + 1", "os.clock()", "task.delay(", "task.cancel(", ":Connect(",
      "table.insert(", ".Character", ":IsA(", "tonumber(", "return ", "@native ", "...", "_", "i", "now", "\t",
  };
  // The fixed seed makes each run build the same 300 scripts, so a failure can be repeated.
  std::mt19937 random(20261216);
  // The upper bound is inclusive, hence the minus one.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  for (int script = 0; script < 300; ++script) {
    text::Lines lines;
    // From 0 to 39 lines, so an empty script is covered too.
    const std::size_t count = random() % 40;
    for (std::size_t l = 0; l < count; ++l) {
      const std::size_t roll = random() % 20;
      if (roll == 0) {
        // Roughly one line in ten is a marker of either kind, at an indent of 0 to 12 spaces.
        lines.emplace_back(std::string(4 * (random() % 4), ' ') + std::string(text::lineGapSentinel));
        continue;
      }
      if (roll == 1) {
        lines.emplace_back(std::string(4 * (random() % 4), ' ') + std::string(text::exactLineTagHead) + "12");
        continue;
      }
      std::string line(4 * (random() % 5), ' ');
      const std::size_t n = random() % 12;
      // Pieces are joined without regard to grammar, so quotes, brackets and blocks are often left
      // open.
      for (std::size_t p = 0; p < n; ++p) line += pieces[pick(random)];
      lines.push_back(std::move(line));
    }
    const text::Lines out = withSemanticNames(lines, "r");
    // This has to stop the test on a mismatch, because the loop below indexes out by the positions
    // of lines.
    ASSERT_EQ(out.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // A line with no indent and no pieces is empty and has no indent to compare.
      if (!lines[i].empty()) {
        EXPECT_EQ(text::indentOf(out[i]), text::indentOf(lines[i])) << lines[i];
      }
      if (text::isLineSentinel(lines[i])) {
        EXPECT_EQ(out[i], lines[i]);
      }
    }
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::naming

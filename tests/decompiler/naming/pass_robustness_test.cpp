/*
 * Feeds randomly assembled, often malformed Luau lines to the renaming and temporary-elimination
 * passes and checks properties that hold whatever the input means. Line counts must not change in
 * the nested renaming or grow in the elimination, and marker lines must survive each pass. The
 * script renaming feeds the elimination, while the nested renaming works separately on the same
 * random lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "decompiler/naming/rename_locals.h"
#include "decompiler/naming/script_renaming.h"
#include "decompiler/passes/temp_elimination.h"

namespace mordwyn::decompiler::naming {
namespace {

// Statements and fragments of the decompiler's layout, some broken on
// purpose (open strings and brackets, stray keywords, marker bytes).
text::Lines randomLines(std::mt19937& rng) {
  // Both bounds of the distribution are inclusive, so pick(n) yields 0 to n - 1 and needs n of at
  // least 1.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  // The 32 entries must agree with pick(32) below: a larger bound would read past the array, a
  // smaller one would never draw the last entries. The string with a NUL byte passes its length,
  // 7, because construction from a plain C string would stop at that byte.
  const std::string pieces[] = {"local r1",
                                "local r2 = r1",
                                "r1, r2 = f()",
                                "r1 = function(r2)",
                                "local function r3(r1)",
                                "end",
                                "end)",
                                "until r1",
                                "repeat",
                                "local r2_1 = r1",
                                "print(r2_1, r3)",
                                "return r1",
                                "return r2.new(1)",
                                "r4 = Instance.new(\"Part\")",
                                "local r4 = game:GetService(\"Players\")",
                                "for r1 = r1, 2 do",
                                "r1 = \"open",
                                "x = `a{r1 .. `{r2}`}",
                                "t.r1 = {r1 = r1, [r2] = (",
                                "T.__index = T",
                                "function T.m(r1, r2)",
                                "    r1.x = r2",
                                "local r0, r1 = pcall(function()",
                                "UserSettings():IsUserFeatureEnabled(\"F\")",
                                "local r5 = r0 and r1",
                                "local r6 = -1",
                                "print(-r6 ^ r6)",
                                std::string(text::lineGapSentinel),
                                text::makeExactLineTag(7),
                                "@native",
                                std::string("s = \"\0\"", 7),
                                ""};
  text::Lines lines;
  // Gives 0 to 39 lines, so empty scripts occur as well.
  const int count = pick(40);
  for (int k = 0; k < count; ++k) lines.push_back(std::string(4 * pick(4), ' ') + pieces[pick(32)]);
  return lines;
}

// A marker is recognised by a NUL byte together with "--" in a line of at most 24 bytes,
// indentation included. Excluding quotes keeps ordinary strings with a NUL byte out of the count.
// A marker joined to longer code drops out of it, so the comparison fails.
std::size_t markerCount(const text::Lines& lines) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find('\0') != std::string::npos && line.find("--") != std::string::npos && line.size() <= 24 &&
           line.find('"') == std::string::npos;
  }));
}

// The fixed seed makes a failing round repeatable with the same build. `reserved` holds the name
// that the hint for r1 also carries, and it is declared outside the loop because the options keep
// only a pointer to it.
TEST(TextPasses, ArbitraryLinesNeverBreakThePassesAndMarkersSurvive) {
  std::mt19937 rng(3);
  const text::ClosureDebugHints hints{{"r1", "one", false, true}, {"r3", "", true, true}, {"r2", "two", false, false}};
  const text::TextSet reserved{"one"};
  for (int round = 0; round < 500; ++round) {
    const text::Lines lines = randomLines(rng);
    RenameLocalsOptions options;
    options.prefix = "r";
    options.nested = true;
    options.hints = hints;
    options.reserved = &reserved;
    options.anyDebugName = true;
    const text::Lines nested = renameLocals(lines, options);
    EXPECT_EQ(nested.size(), lines.size());
    EXPECT_EQ(markerCount(nested), markerCount(lines));
    const text::Lines renamed = renameSemanticLocalsForScript(lines, "r", "T");
    EXPECT_EQ(markerCount(renamed), markerCount(lines));
    for (bool lineInfo : {false, true}) {
      const text::Lines eliminated = passes::eliminateTempVars(renamed, "r", lineInfo);
      EXPECT_LE(eliminated.size(), renamed.size());
      // Compared with the original lines, not with `renamed`, so the count must hold across both
      // passes together.
      EXPECT_EQ(markerCount(eliminated), markerCount(lines));
    }
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::naming

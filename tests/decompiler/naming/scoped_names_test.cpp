/*
 * Checks the steps by which a register variable gets a readable name: weighing candidate names,
 * finding whole words, picking a name that is free where the variable lives, rewriting its uses,
 * and finding the line where the variable ends. Scopes are given as zero-based line ranges whose
 * end is not included, plus the indent of the block, so the scripts' indentation is part of the
 * input. Each test builds its own session or document, and no state passes from one test to
 * another.
 */
#include "decompiler/naming/scoped_names.h"

#include <gtest/gtest.h>

#include <string>

#include "decompiler/naming/local_renaming.h"
#include "naming_test_support.h"

namespace mordwyn::decompiler::naming {
namespace {

using naming_test::linesOf;
using naming_test::textOf;

// One best candidate is carried through the offers, so their order matters: each expectation
// depends on what the earlier offers left behind.
TEST(NameCandidate, HigherScoreWinsAndTheFirstOfEqualsStays) {
  NameCandidate best;
  offer(best, {"", 85, "empty"});
  EXPECT_EQ(best.score, 85);
  offer(best, {"list", 85, "first"});  // a name beats no name at the same score
  EXPECT_EQ(best.name, "list");
  offer(best, {"heap", 85, "second"});
  EXPECT_EQ(best.name, "list");
  offer(best, {"text", 80, "lower"});
  EXPECT_EQ(best.name, "list");
  // A win replaces the candidate as a whole, so the reason must change along with the name.
  offer(best, {"connections", 90, "higher"});
  EXPECT_EQ(best.name, "connections");
  EXPECT_EQ(best.reason, "higher");
  // A generated name is the prefix followed by digits alone, at least one of them. With an empty
  // prefix the answer is false, or else a bare number such as 12 would pass for a register.
  EXPECT_TRUE(text::isGeneratedRegName("r12", "r"));
  EXPECT_FALSE(text::isGeneratedRegName("r", "r"));
  EXPECT_FALSE(text::isGeneratedRegName("r1a", "r"));
  EXPECT_FALSE(text::isGeneratedRegName("x1", "r"));
  EXPECT_FALSE(text::isGeneratedRegName("12", ""));
}

TEST(HasWordBoundary, Cases) {
  EXPECT_TRUE(hasWordBoundary("r1", "r1"));
  // The first hit lies inside r10 and is followed by a digit, so the search has to go on to the
  // later r1.
  EXPECT_TRUE(hasWordBoundary("x = r10 + r1", "r1"));
  // Both hits fail, one for the digit after it and the other for the letter before it.
  EXPECT_FALSE(hasWordBoundary("x = r10 + ar1", "r1"));
  EXPECT_FALSE(hasWordBoundary("x = r1_", "r1"));
  EXPECT_FALSE(hasWordBoundary("x", ""));
}

TEST(AllocScopedName, FreeNamesAndNumberedVariants) {
  struct Case {
    const char* what;
    std::string base;
    const char* text;
    // The indent is that of the block the variable lives in, not of the line that declares it: a
    // loop written at column 4 passes 8 for its loop variable.
    std::size_t start, end, indent;
    // Empty means the base was refused outright. A reserved word or a generated register name is
    // not rescued by adding a number.
    std::string want;
  };
  // Numbers start at 2 and go up until one is free: with player and player2 both in use, the
  // result is player3. The base r gives r_2, because r2 would read as a register. Names declared
  // above the range count only if they are still visible from it, so a local inside a closed block
  // does not block the name.
  const Case cases[] = {
      {"free", "player", "local r1 = x\nprint(r1)\n", 0, 2, 0, "player"},
      {"used in the scope", "player", "local r1 = x\nprint(r1, player)\n", 0, 2, 0, "player2"},
      {"numbered variant used too", "player", "local r1 = x\nprint(r1, player, player2)\n", 0, 2, 0, "player3"},
      {"prefix as base takes a separator", "r", "local r1 = x\nprint(r1, r)\n", 0, 2, 0, "r_2"},
      {"a local above at the same level", "now", "local now = 1\nlocal r1 = x\nprint(r1)\n", 1, 3, 0, "now2"},
      {"a local above in a deeper block is not visible", "now",
       "if a then\n    local now = 1\nend\nlocal r1 = x\nprint(r1)\n", 3, 5, 0, "now"},
      {"an enclosing function's parameter", "player",
       "local function f(player)\n    local r1 = x\n    print(r1)\nend\n", 1, 3, 4, "player2"},
      {"an enclosing loop's variable", "i", "for i = 1, 3 do\n    for r2 = 1, 3 do\n        print(r2)\n    end\nend\n", 1,
       4, 8, "i2"},
      {"an enclosing loop whose header spans lines", "i",
       "for i = 1, #{\n    1,\n} do\n    for r2 = 1, 3 do\n        print(r2)\n    end\nend\n", 4, 5, 8, "i2"},
      {"an enclosing loop whose header holds a function literal", "k",
       "for k in f(function()\n    return 1\nend) do\n    local r1 = x\n    print(r1)\nend\n", 3, 5, 4, "k2"},
      {"an enclosing local function's name", "step",
       "local function step()\n    local r1 = x\n    print(r1)\nend\n", 1, 3, 4, "step2"},
      {"a table key in a constructor entry is no use", "count",
       "local r1 = {\n    count = 1,\n}\nprint(r1)\n", 0, 4, 0, "count"},
      {"reserved word", "end", "print(1)\n", 0, 1, 0, ""},
      {"not an identifier", "9lives", "print(1)\n", 0, 1, 0, ""},
      {"generated register name", "r12", "print(1)\n", 0, 1, 0, ""},
      {"empty", "", "print(1)\n", 0, 1, 0, ""},
  };
  for (const Case& c : cases) {
    RenameSession session(linesOf(c.text), "r");
    EXPECT_EQ(allocScopedName(c.base, session, c.start, c.end, c.indent), c.want) << c.what;
  }
}

// Covers which uses of the old name belong to the variable being renamed and which belong to an
// inner variable that hides it.
TEST(ReplaceInScope, RedeclarationsKeepTheirOwnUses) {
  struct Case {
    const char* what;
    const char* before;
    // Line from is rewritten and line to is not: the range 1 to 2 changes just the second of three
    // equal prints.
    std::size_t from, to, indent;
    const char* after;
  };
  // What decides is when the inner variable comes into scope. In "for r5 = 1, r5 do" the limit is
  // worked out before the loop variable exists, so it becomes count while the body keeps r5. A
  // local's value likewise reads the outer variable. A local function is different: its name
  // already holds in its own body, and at the scope's own level it also keeps the calls that
  // follow.
  const Case cases[] = {
      {"a loop variable of the same name keeps its name, its range follows",
       "print(r5)\nfor r5 = 1, r5 do\n    print(r5)\nend\nprint(r5)\n", 0, 5, 0,
       "print(count)\nfor r5 = 1, count do\n    print(r5)\nend\nprint(count)\n"},
      {"a header over several lines: its later lines follow, the body keeps the loop variable",
       "for r5 = 1, #{\n    r5,\n} do\n    print(r5)\nend\nprint(r5)\n", 0, 6, 0,
       "for r5 = 1, #{\n    count,\n} do\n    print(r5)\nend\nprint(count)\n"},
      {"so does the range of a header written without blanks, or with an annotation",
       "for r5=1,r5 do\n    print(r5)\nend\nfor r5: number in r5 do\n    print(r5)\nend\nprint(r5)\n", 0, 7, 0,
       "for r5=1,count do\n    print(r5)\nend\nfor r5: number in count do\n    print(r5)\nend\nprint(count)\n"},
      {"a generic loop's iterator follows",
       "for r5, v in pairs(r5) do\n    print(r5)\nend\n", 0, 3, 0, "for r5, v in pairs(count) do\n    print(r5)\nend\n"},
      {"a deeper local shadows from its statement's end",
       "print(r5)\nif a then\n    local r5 = x\n    print(r5)\nend\nprint(r5)\n", 0, 6, 0,
       "print(count)\nif a then\n    local r5 = x\n    print(r5)\nend\nprint(count)\n"},
      {"a parameter of the same name shadows the function body",
       "r5.cb = function(r5)\n    return r5\nend\nprint(r5)\n", 0, 4, 0,
       "count.cb = function(r5)\n    return r5\nend\nprint(count)\n"},
      {"a function closed on its line claims no line below: a continuation line reads the outer name",
       "local r5 = 1\nf(function(r5) end,\n    r5)\n", 0, 3, 0, "local count = 1\nf(function(r5) end,\n    count)\n"},
      {"a function written on one line keeps its own parameter there, also in a local's value or a loop's range",
       "print(r5, (function(r5) return r5 end)(1))\nif a then\n    local r5 = (function(r5) return r5 end)(r5)\nend\n"
       "for r5 in f(function(r5) return r5 end, r5) do\nend\n",
       0, 5, 0,
       "print(count, (function(r5) return r5 end)(1))\nif a then\n    local r5 = (function(r5) return r5 end)(count)\nend\n"
       "for r5 in f(function(r5) return r5 end, count) do\nend\n"},
      {"a deeper local function of the same name, whose parameter has the name too, keeps its header, body and calls",
       "print(r5)\nf = function()\n    local function r5(r5, ...)\n        return r5\n    end\n    r5(1)\nend\nprint(r5)\n",
       0, 8, 0,
       "print(count)\nf = function()\n    local function r5(r5, ...)\n        return r5\n    end\n    r5(1)\nend\n"
       "print(count)\n"},
      {"so does one at the scope's own level: the later calls are the function's",
       "print(r5)\nlocal function r5(r5)\n    return r5\nend\nr5(2)\n", 0, 5, 0,
       "print(count)\nlocal function r5(r5)\n    return r5\nend\nr5(2)\n"},
      {"fields, strings and comments are untouched",
       "t.r5 = r5 .. \"r5\" -- r5\n", 0, 1, 0, "t.r5 = count .. \"r5\" -- r5\n"},
      {"lines outside the range stay", "print(r5)\nprint(r5)\nprint(r5)\n", 1, 2, 0,
       "print(r5)\nprint(count)\nprint(r5)\n"},
  };
  for (const Case& c : cases) {
    // The replacement edits the document in place, so each case needs a new one and the result is
    // read back from its lines.
    text::LineDocument document(linesOf(c.before), "r");
    replaceInScope(document, c.from, c.to, c.indent, "r5", "count");
    EXPECT_EQ(textOf(document.lines()), c.after) << c.what;
  }
  // Marker lines hold a NUL byte and pass through whole.
  text::LineDocument marked(
      text::Lines{"print(r5)", std::string(text::lineGapSentinel), "    " + std::string(text::lineGapSentinel) + " r5", "print(r5)"}, "r");
  // The range covers the marker lines as well, and the third line holds r5 as a separate word, so
  // it would change if markers were searched like code.
  replaceInScope(marked, 0, 4, 0, "r5", "count");
  EXPECT_EQ(marked.lines(), (text::Lines{"print(count)", std::string(text::lineGapSentinel),
                                   "    " + std::string(text::lineGapSentinel) + " r5", "print(count)"}));
}

TEST(FindEffectiveScopeEnd, UnrelatedValueAtTheSameLevelEndsTheScope) {
  RenameSession lines(linesOf(
                          "local r2 = os.clock()\n"
                          "print(r2)\n"
                          "r2 = tick()\n"
                          "print(r2)\n"
                          "r2 = task.spawn(f)\n"
                          "print(r2)\n"),
                      "r");
  const EffectiveScopeEnd scope = findEffectiveScopeEnd(lines, 1, lines.lines().size(), 0, "r2", "now");
  EXPECT_EQ(scope.end, 4u);
  // The scope was ended by a plain assignment, not by a new local statement.
  EXPECT_FALSE(scope.redeclaration);
  RenameSession redeclared(linesOf("local r2 = 1\nprint(r2)\n    local r2 = 2\nlocal r2 = r2 + 1\n"), "r");
  const EffectiveScopeEnd again = findEffectiveScopeEnd(redeclared, 1, redeclared.lines().size(), 0, "r2", "");
  // The end is the redeclaring line itself, although its value r2 + 1 still reads the old
  // variable. The flag lets a caller tell this case from a plain assignment.
  EXPECT_EQ(again.end, 3u);
  EXPECT_TRUE(again.redeclaration);
}

}  // namespace
}  // namespace mordwyn::decompiler::naming

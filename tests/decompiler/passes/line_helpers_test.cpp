/*
 * Pins down which spots in a line count as a use of a name and which are only text, a field, a
 * method, a parameter or a constructor key. Renaming and searching must agree on this, so the rows
 * of the search test are also run through replaceIdentInLine. The collecting helpers apply similar
 * rules to whole sets of lines to find the names that are taken.
 */
#include <gtest/gtest.h>

#include <string>

#include "decompiler/passes/line_helpers.h"
#include "support/line_markers.h"

namespace mordwyn::decompiler::passes {
namespace {

using testing::kGap;

TEST(ReplaceIdentInLine, OnlyCodeOccurrencesChange) {
  struct Case {
    const char* line;
    const char* from;
    const char* to;
    const char* want;
  };
  // A parameter list keeps its names while the function's body changes. In backtick strings only
  // the parts in braces are code, and an escaped brace opens no such part. Text just put in is not
  // scanned again: r1 to r11 turns "local r1 = r11" into "local r11 = r11", and an empty name to
  // replace leaves the line as it was.
  const Case cases[] = {
      {R"(print(r1, "r1 \" r1", r1) -- r1 here)", "r1", "count", R"(print(count, "r1 \" r1", count) -- r1 here)"},
      {"local function r1(r1, r2) return r1 end", "r1", "f", "local function f(r1, r2) return f end"},
      {"t.r1 = r1", "r1", "a", "t.r1 = a"},
      {"t . r1 = r1", "r1", "a", "t . r1 = a"},
      {"obj:r1(r1)", "r1", "a", "obj:r1(a)"},
      {"local x: r1 = r1", "r1", "a", "local x: r1 = a"},
      {"s = r1..r1...r1", "r1", "a", "s = a..a...a"},
      {"r10 = r1 + xr1 + r1x", "r1", "a", "r10 = a + xr1 + r1x"},
      {"x = 1e5 + e5", "e5", "y", "x = 1y + y"},
      {"print(`r1 {r1} and {f({r1})} r1`)", "r1", "a", "print(`r1 {a} and {f({a})} r1`)"},
      {"print(`{`in {r1}`} {r1}`, r1)", "r1", "a", "print(`{`in {a}`} {a}`, a)"},
      {"print(`\\{r1} {r1}`)", "r1", "a", "print(`\\{r1} {a}`)"},
      {"f(function(r3, r4: T) return r3 end, r3)", "r3", "v", "f(function(r3, r4: T) return v end, v)"},
      {"function M.f:r2(r2) end", "r2", "q", "function M.f:r2(r2) end"},
      {"function r2.f:g(r2) return r2 end", "r2", "q", "function q.f:g(r2) return q end"},
      {"function r2 (r2) end", "r2", "q", "function q (r2) end"},
      {"f(function(a, g(r3)) end, r3)", "r3", "v", "f(function(a, g(r3)) end, v)"},
      // Only blanks, names, "." and ":" may stand between "function" and its list.
      {"g = function * (r1) + r1", "r1", "a", "g = function * (a) + a"},
      {"f(function\t( r1 ,\tr2 ) return r1 end, r1)", "r1", "a", "f(function\t( r1 ,\tr2 ) return a end, a)"},
      {R"(x = "unterminated r1)", "r1", "a", R"(x = "unterminated r1)"},
      {"r1 = r1", "r1", "r1", "r1 = r1"},
      {"r1 = r1", "", "x", "r1 = r1"},
      {"no match here", "r9", "x", "no match here"},
      {"local r1 = r11", "r1", "r11", "local r11 = r11"},
      // Constructor keys are field names, not reads.
      {"t = {r4 = r4, [r4] = r4}", "r4", "a", "t = {r4 = a, [a] = a}"},
      {"f({1, r4 = r4 == 1})", "r4", "a", "f({1, r4 = a == 1})"},
      {"    r4 = r4,", "r4", "a", "    r4 = a,"},
      {"    r4 = {r4 = r4},", "r4", "a", "    r4 = {r4 = a},"},
      // ...but assignment targets that look like them are renamed.
      {"a, r4 = 1, r4", "r4", "b", "a, b = 1, b"},
      {"local x, r4 = 1, 2", "r4", "b", "local x, b = 1, 2"},
      {"    r4 = f(x,", "r4", "b", "    b = f(x,"},
      {"r4 = r4 == 1", "r4", "b", "b = b == 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(replaceIdentInLine(c.line, c.from, c.to), c.want) << c.line;
}

TEST(ReplaceIdentInLine, MarkerLinesAndNulBytesSurvive) {
  const std::string tag = text::makeExactLineTag(12);
  EXPECT_EQ(replaceIdentInLine(tag, "L12", "x"), tag);
  EXPECT_EQ(replaceIdentInLine(kGap, "r1", "x"), kGap);
  // The length is passed because a string built from the bare literal would end at the NUL, after
  // 7 of its 16 characters. Each of the two renames saves one character, hence 14 below.
  const std::string withNul = std::string("r1 = \"a\0b\" .. r1", 16);
  EXPECT_EQ(replaceIdentInLine(withNul, "r1", "z"), std::string("z = \"a\0b\" .. z", 14));
}

TEST(IdentInText, UsesInCodeOnly) {
  struct Case {
    const char* text;
    const char* name;
    bool want;
  };
  const Case cases[] = {
      {"f(function(r3) end)", "r3", false},
      {"f(function(r3) return r3 end)", "r3", true},
      {"x.r3 = 1", "r3", false},
      {"print(\"r3\") -- r3", "r3", false},
      {"r3", "r3", true},
      {"r33 = 1", "r3", false},
      {"return r3", "", false},
      {"`{r3}`", "r3", true},
      {"`r3`", "r3", false},
      // A constructor key names a field, as replaceIdentInLine leaves it.
      {"local t = {r3 = 1}", "r3", false},
      {"local t = {a, r3 = 1}", "r3", false},
      {"local t = {r3 = r3}", "r3", true},
      {"f(a, r3 == 1)", "r3", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(identInText(c.text, c.name), c.want) << c.text;
    // Replacing a use with nothing shortens the line, so the result differs from the text exactly
    // when a use was found. For r3, "local t = {r3 = r3}" loses its second r3 and keeps the key.
    EXPECT_EQ(identInText(c.text, c.name), replaceIdentInLine(c.text, c.name, "") != c.text) << c.text;
  }
}

TEST(CollectReserved, KeysRegistersAndStems) {
  // The first constructor spans three lines, so "key" must be recognised as a field on a line that
  // holds no brace, while "other = thing" after it is an ordinary assignment.
  const text::Lines lines = {
      "local t = {",
      "    key = value,",
      "}",
      "other = thing",
      "local u = {a = 1, b = c, d == e}",
      "r12 = r12x + _r3 + t.field + obj:method()",
      "function f(param) return \"str\" end -- comment",
  };
  // With prefix "r", a name made of r and digits such as r12 is left out, but r12x and _r3 are
  // kept. Keywords are in the set even when no line uses them.
  const text::TextSet got = collectReserved(lines, "r");
  for (const char* want : {"value", "other", "thing", "c", "d", "e", "r12x", "_r3", "t", "u", "f", "param", "and",
                           "continue", "while"})
    EXPECT_TRUE(got.contains(want)) << want;
  for (const char* not_ : {"key", "a", "b", "r12", "field", "method", "str", "comment"})
    EXPECT_FALSE(got.contains(not_)) << not_;

  text::TextSet stemmed;
  // With a stem, only names that begin with it are added, and no keywords. item3 stays out because
  // it is a field of t, and the exact comparison catches extra entries.
  collectReservedInto({"item = item2 + items + x", "nothing here", "t.item3 = 1"}, "r", "item", stemmed);
  EXPECT_EQ(stemmed, (text::TextSet{"item", "item2", "items"}));
}

}  // namespace
}  // namespace mordwyn::decompiler::passes

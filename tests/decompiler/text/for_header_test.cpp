#include "decompiler/text/for_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mordwyn::decompiler::text {
namespace {

std::vector<std::string> strings(const std::vector<std::string_view>& views) { return {views.begin(), views.end()}; }

// Both forms, a header over several lines (the range goes on below), a body
// on the header's line, spacing the emitter never writes, strings holding
// the words that end a header, type annotations (commas and "in" inside a
// type end nothing), and lines that are no header.
TEST(ReadForHeader, FormVariablesAndRange) {
  constexpr ForForm none = ForForm::none, numeric = ForForm::numeric, generic = ForForm::generic;
  struct Case {
    const char* line;
    ForForm form;
    std::vector<std::string> variables;
    const char* range;
    bool closed, annotated;
  };
  const Case cases[] = {
      {"for i = 1, n do", numeric, {"i"}, "1, n", true, false},
      {"for i = n, 1, -1 do", numeric, {"i"}, "n, 1, -1", true, false},
      {"for k, v in pairs(t) do", generic, {"k", "v"}, "pairs(t)", true, false},
      {"for _, x in t.items do", generic, {"_", "x"}, "t.items", true, false},
      {"for r20, r21, r22 in function(_, r1)", generic, {"r20", "r21", "r22"}, "function(_, r1)", false, false},
      {"for i = 1, #{", numeric, {"i"}, "1, #{", false, false},
      {"for i = 1, n do print(i) end", numeric, {"i"}, "1, n do print(i) end", false, false},
      {"for i=1,n do", numeric, {"i"}, "1,n", true, false},
      {"for  k ,v   in  t  do", generic, {"k", "v"}, "t", true, false},
      {"for k,v in(t)do", generic, {"k", "v"}, "(t)", true, false},
      {"for _, v in f(\"a in b = c do\") do", generic, {"_", "v"}, "f(\"a in b = c do\")", true, false},
      {"for _, v in undo", generic, {"_", "v"}, "undo", false, false},
      {"for index in t do", generic, {"index"}, "t", true, false},
      {"for i: number = 1, 3 do", numeric, {"i"}, "1, 3", true, true},
      {"for _, item: Item in self.items do", generic, {"_", "item"}, "self.items", true, true},
      {"for k: number, v: number in ipairs(t) do", generic, {"k", "v"}, "ipairs(t)", true, true},
      {"for k: {[string]: Map<K, V>}, f: (a, b) -> () in g() do", generic, {"k", "f"}, "g()", true, true},
      {"for k: \"in\", v: typeof(inner) in t do", generic, {"k", "v"}, "t", true, true},
      {"for broken", none, {}, "", false, false},
      {"for a, b = 1, 2 do", none, {}, "", false, false},
      {"for = 1, 2 do", none, {}, "", false, false},
      {"for i == 1 do", none, {}, "", false, false},
      {"for 1 = 2 do", none, {}, "", false, false},
      {"forx = 1", none, {}, "", false, false},
      {"format(x)", none, {}, "", false, false},
      {"local i = 1", none, {}, "", false, false},
  };
  ForHeader got;
  for (const Case& c : cases) {
    EXPECT_EQ(readForHeader(c.line, got), c.form != none) << c.line;
    EXPECT_EQ(got.form, c.form) << c.line;
    EXPECT_EQ(strings(got.variables), c.variables) << c.line;
    EXPECT_EQ(got.range, c.range) << c.line;
    EXPECT_EQ(got.closed, c.closed) << c.line;
    EXPECT_EQ(got.annotated, c.annotated) << c.line;
  }
}

// Renaming takes the range's offset in the line, an empty range included.
TEST(ReadForHeader, RangeIsAViewIntoTheText) {
  ForHeader got;
  for (const std::string_view text : {"for i = 1, n do", "for i =", "for k in t", "for i = do"}) {
    ASSERT_TRUE(readForHeader(text, got)) << text;
    EXPECT_GE(got.range.data(), text.data()) << text;
    EXPECT_LE(got.range.data() + got.range.size(), text.data() + text.size()) << text;
  }
}

// Whether the header binds a name: a variable, not a name its range reads
// or a type its annotation names.
TEST(ForHeaderBinds, TheLoopsVariables) {
  struct Case {
    const char* line;
    const char* name;
    bool binds;
  };
  const Case cases[] = {
      {"for i = i, 3 do", "i", true},
      {"for k in pairs(i) do", "i", false},
      {"for i, hp in pairs(t) do", "hp", true},
      {"for hp = 1, 10 do", "hp", true},
      {"for i = hp, 10 do", "hp", false},
      {"for i = 1, #{", "i", true},
      {"for i: number = 1, 3 do", "number", false},
      {"for broken", "broken", false},
  };
  for (const Case& c : cases) EXPECT_EQ(forHeaderBinds(c.line, c.name), c.binds) << c.line;
}

// The separator among a line's tokens: where its uses start.
TEST(ForSeparatorToken, FirstEqualsOrIn) {
  struct Case {
    const char* line;
    std::size_t first, separator;
  };
  const Case cases[] = {
      {"for i = 1, n do", 0, 2},
      {"for k, v in pairs(t) do", 0, 4},
      {"@native for k in t do", 2, 4},
      {"for broken", 0, 2},
  };
  Tokenizer tokenizer;
  for (const Case& c : cases) EXPECT_EQ(forSeparatorToken(tokenizer.tokenize(c.line), c.first), c.separator) << c.line;
}

}  // namespace
}  // namespace mordwyn::decompiler::text

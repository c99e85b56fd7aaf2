#include "decompiler/text/statement_toolkit.h"
#include "support/line_markers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mordwyn::decompiler::text {
namespace {

using Tokens = std::vector<std::string>;
using testing::kGap;

TEST(MaskStringLiterals, Cases) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"print(x)", "print(x)"},
      {R"(print("a \"q\" b", x))", R"(print("", x))"},
      {R"(a = "x\\" .. y)", R"(a = "" .. y)"},  // an escaped backslash does not escape the quote
      {R"(a = "open)", R"(a = "")"},             // runs to the end of the line
      {R"(a = "x\)", R"(a = "")"},               // a backslash at the very end
      {"s = `a{x}b{f(y)}c`", "s = \"\"{x}{f(y)}"},
      {"s = `{ {k = {1}} }`", "s = \"\"{ {k = {1}} }"},       // constructor braces inside an interpolation
      {"s = `a{`in{z}`}b` .. w", "s = \"\"{\"\"{z}} .. w"},    // nested template strings
      {"s = `{\"q}\"}` .. t", "s = \"\"{\"\"} .. t"},           // a brace inside a string inside code
      {"s = `\\{not}` .. t", "s = \"\" .. t"},                  // an escaped brace is text
      {"s = `a{x`", "s = \"\"{x\"\""},                          // a backtick inside code opens a nested string
      {"t = {a = 'x'}", "t = {a = 'x'}"},                        // single quotes are plain bytes
      {std::string("a = \"\0\" .. b", 12), "a = \"\" .. b"},
  };
  for (const auto& c : cases) EXPECT_EQ(maskStringLiterals(c.in), c.want) << c.in;
}

TEST(Tokenize, Cases) {
  struct Case {
    std::string in;
    Tokens want;
  };
  const Case cases[] = {
      {makeExactLineTag(12), {}},
      {"    " + makeExactLineTag(3) + " ", {}},
      {"obj:Method(a, b)", {"obj", ":", "(", "a", ",", "b", ")"}},
      {"x = 1.5", {"x", "=", "1", "."}},
      {"a.b.c = ...", {"a", ".", ".", "=", "..."}},
      {"s = a .. \"x\" .. b", {"s", "=", "a", "..", "..", "b"}},
      {"a . b = c", {"a", ".", "=", "c"}},  // blanks do not separate a field from its dot
      {"t[\"k\"].v = w", {"t", "[", "]", ".", "=", "w"}},
      {"x==12", {"x", "=", "=", "1", "2"}},
      {"f(`{a}` .. b)", {"f", "(", "{", "a", "}", "..", "b", ")"}},
      {"\xC3\xA9t\xE9 = \x01", {"\xC3\xA9", "t", "\xE9", "=", "\x01"}},
      {"a\vb\fc\rd\te", {"a", "b", "c", "d", "e"}},
      {"local r1: number = r2", {"local", "r1", ":", "=", "r2"}},
  };
  std::vector<std::string> reused{"stale"};
  for (const auto& c : cases) {
    tokenizeInto(c.in, reused);
    EXPECT_EQ(reused, c.want) << ::testing::PrintToString(c.in);
    EXPECT_EQ(tokens(c.in), c.want);
  }
}

TEST(StatementStart, Cases) {
  struct Case {
    std::string line;
    bool want;
  };
  const Case cases[] = {
      {"x = 1", true},
      {"", false},
      {"    x = 1", false},
      {"\tx = 1", false},
      {"end", false},
      {"end)", false},
      {"else", false},
      {"elseif x then", false},
      {"until x", false},
      {"then", false},
      {")", false},
      {"}, b", false},
      {"end2 = 1", false},  // digits end the first word
      {"ending = 1", true},
      {"endx()", true},
      {"-- comment", true},
      {kGap, true},
      {makeExactLineTag(4), false},
      {"_end = 1", true},
      {"tail = 1", true},  // a first letter continuations have, another word
      {"u.x = 1", true},
      {"(f)()", true},
  };
  for (const auto& c : cases) EXPECT_EQ(statementStart(c.line), c.want) << ::testing::PrintToString(c.line);
}

TEST(IsCloseBlock, Cases) {
  EXPECT_TRUE(isCloseBlock("end"));
  EXPECT_TRUE(isCloseBlock("end)"));
  EXPECT_TRUE(isCloseBlock("end, function()"));
  EXPECT_TRUE(isCloseBlock("})"));
  EXPECT_TRUE(isCloseBlock(")"));
  EXPECT_FALSE(isCloseBlock("ends()"));
  EXPECT_FALSE(isCloseBlock("end2"));
  EXPECT_FALSE(isCloseBlock("en"));
  EXPECT_FALSE(isCloseBlock(""));
  EXPECT_FALSE(isCloseBlock(" end"));
}

TEST(LoopScopes, HeadersClosesAndBoundNames) {
  const Lines lines{
      "for i = 1, 10 do",                // 0
      "    for k, v in pairs(t) do",     // 1
      "        print(k, v, i)",          // 2
      "    end",                         // 3
      "end",                             // 4
      "for _, item in ipairs(list)",     // 5: header continues on the next line
      "    :gmatch() do",                // 6
      "    use(item)",                   // 7
      "end",                             // 8
      "for x do",                        // 9: neither "=" nor "in"
      "end",                             // 10
      "    for j = 1, 2 do",             // 11: never closed at its depth
  };
  const auto scopes = loopScopes(lines, TextSet{"i", "v", "item", "j"});
  ASSERT_EQ(scopes.size(), 3u);
  EXPECT_EQ(scopes[0].header, 0u);
  EXPECT_EQ(scopes[0].close, 4u);
  EXPECT_EQ(scopes[0].bound, (TextSet{"i"}));
  EXPECT_EQ(scopes[1].header, 1u);
  EXPECT_EQ(scopes[1].close, 3u);
  EXPECT_EQ(scopes[1].bound, (TextSet{"v"}));
  EXPECT_EQ(scopes[2].header, 6u);
  EXPECT_EQ(scopes[2].close, 8u);
  EXPECT_EQ(scopes[2].bound, (TextSet{"item"}));
}

TEST(StripParameters, Cases) {
  struct Case {
    std::string in, want;
    TextSet params;
    bool hasFunction;
  };
  const Case cases[] = {
      {"function M:update(self, x: number)", "function M:update()", {"self", "x"}, true},
      {"local f = function(a, ...) return a end", "local f = function() return a end", {"a"}, true},
      {"f(function() end)", "f(function() end)", {}, true},
      {"function (a, b)", "function()", {"a", "b"}, true},  // an anonymous list after a blank
      {"local function g(t: {[string]: number}, cb: (x, y) -> ())", "local function g()", {"t", "cb"}, true},
      {"x = function(a", "x = function(a", {}, true},  // never closed: copied as it is
      {"functional(a)", "functional(a)", {}, true},   // not the word
      {"s = \"function(q)\"", "s = \"\"", {}, true},    // inside a string: masked first
      {"f(function(a) end, function(b) end)", "f(function() end, function() end)", {"a", "b"}, true},
      {"print(\"x\")", "print(\"\")", {}, false},
      {"g(function(1bad, _ok, , good : T) end)", "g(function() end)", {"_ok", "good"}, true},
  };
  for (const auto& c : cases) {
    const StrippedLine got = stripParameters(c.in);
    EXPECT_EQ(got.text, c.want) << c.in;
    EXPECT_EQ(got.params, c.params) << c.in;
    EXPECT_EQ(got.hasFunction, c.hasFunction) << c.in;
  }
}

TEST(ExtractParamNames, SplitsOnlyAtTopLevelCommas) {
  TextSet names{"kept"};
  extractParamNames("a: {x: number, y: number}, b: (c, d) -> (), [e, f], g, ...", names);
  EXPECT_EQ(names, (TextSet{"kept", "a", "b", "g"}));
  TextSet unbalanced;
  extractParamNames(")), h, i", unbalanced);  // the depth never drops below zero
  EXPECT_EQ(unbalanced, (TextSet{"h", "i"}));
  TextSet reserved;
  extractParamNames("end, \xC2\xA0" "z\xC2\xA0", reserved);  // reserved words pass; Unicode blanks trimmed
  EXPECT_EQ(reserved, (TextSet{"end", "z"}));
}

}  // namespace
}  // namespace mordwyn::decompiler::text

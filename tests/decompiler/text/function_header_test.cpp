/*
 * Checks how function headers are found in a line of Luau text and whether each body ends on that
 * line. A header is held as offsets into the line, so name and parameters are read by passing the
 * same text again. The body scan starts after the closing parenthesis and matches block words with
 * their ends, and openFunctionHeader builds on that question. Text in strings and comments must
 * not count, nor identifiers that merely contain "function".
 */
#include "decompiler/text/function_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mordwyn::decompiler::text {
namespace {

// Each header of the line as "name(params)", the body's fate after it:
// "+" stays open, "." closes on the line.
std::vector<std::string> headersOf(std::string_view line) {
  // Collects the headers in the order they are visited, left to right. An anonymous function has
  // an empty name, so its entry starts with the parenthesis, as in "(a).".
  std::vector<std::string> out;
  forEachFunctionHeader(line, [&](const FunctionHeader& h) {
    // The keyword offset must point at the word itself, 8 characters long, even when an attribute
    // or "local" comes before it.
    EXPECT_EQ(line.substr(h.keyword, 8), "function") << line;
    out.push_back(std::string(h.name(line)) + "(" + std::string(h.params(line)) + ")" +
                  (bodyStaysOpen(line, h) ? "+" : "."));
  });
  return out;
}

// Nested blocks decide the sign: in "function(a) while a do a = a.next end" the only end closes
// the loop, so the body stays open. A parameter list that is never closed, or that holds something
// other than parameters, gives no header at all.
TEST(FunctionHeader, HeadersOfALine) {
  struct Case {
    std::string line;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"local function f(r1, r2)", {"f(r1, r2)+"}},
      {"function M:update(self, x: number)", {"M:update(self, x: number)+"}},
      {"function M.a.b()", {"M.a.b()+"}},
      {"@native local function g(x)", {"g(x)+"}},
      {"function (a, b)", {"(a, b)+"}},  // an anonymous list after a blank
      {"local function g(t: {[string]: number}, cb: (x, y) -> ()): number", {"g(t: {[string]: number}, cb: (x, y) -> ())+"}},
      {"local function flags(r0: boolean, r2: (...any) -> ...any, _: thread?)",
       {"flags(r0: boolean, r2: (...any) -> ...any, _: thread?)+"}},
      {"local f = function(s: \"(\"): nil", {"(s: \"(\")+"}},  // a singleton string type
      {"local function noop() end", {"noop()."}},
      {"f(function(a) end, function(b) end)", {"(a).", "(b)."}},
      {"f(function(r1) return r1 end, function(r1)", {"(r1).", "(r1)+"}},
      {"a(function(x) b(function(y)", {"(x)+", "(y)+"}},
      {"f(function(a) if a then return end end, function(b)", {"(a).", "(b)+"}},
      {"x(function(a) while a do a = a.next end", {"(a)+"}},
      {"local r = function() repeat until done end", {"()."}},
      {"print(\"function(x)\")", {}},
      {"print(`function(x)`, 'function(y)')", {}},
      {"f(x) -- function(y)", {}},  // a comment is no code
      {"local functions = g(x)", {}},
      {"callfunction(a)", {}},
      {"local f = function", {}},
      {"f(function(a", {}},
      {"function f(g(x))", {}},  // a call where a parameter's name stands
      {"function f<T>(x: T)", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(headersOf(c.line), c.want) << c.line;
}

// Expected values are the offsets of the two parentheses, with -1 for no open header. When several
// bodies stay open the last one wins: "a(function(x) b(function(y)" gives 24 and 26, the list of
// y, not 10 and 12.
TEST(FunctionHeader, TheHeaderWhoseBodyStaysOpen) {
  struct Case {
    std::string line;
    std::ptrdiff_t open, close;
  };
  const Case cases[] = {
      {"local function f(r1, r2)", 16, 23},
      {"    x.Changed:Connect(function(r1)", 30, 33},
      {"function M.f:g (a)", 15, 17},
      {"local function f(r1, r2) return r1 end", -1, -1},
      {"f(function(r1) return r1 end)", -1, -1},
      {"f(function(r1) return r1 end,", -1, -1},
      {"f(function(r1) return r1 end, function(r1)", 38, 41},
      {"a(function(x) b(function(y)", 24, 26},
      {"f(function(a) if a then return end end, function(b)", 48, 50},
      {"print(\"function(x)\")", -1, -1},
      {"local functions = g(x)", -1, -1},
      {"local f = function", -1, -1},
      {"f(function(a", -1, -1},
      {"", -1, -1},
  };
  for (const Case& c : cases) {
    const std::optional<FunctionHeader> got = openFunctionHeader(c.line);
    EXPECT_EQ(got ? static_cast<std::ptrdiff_t>(got->open) : -1, c.open) << c.line;
    EXPECT_EQ(got ? static_cast<std::ptrdiff_t>(got->close) : -1, c.close) << c.line;
  }
}

TEST(FunctionHeader, BodyEndOnTheLine) {
  const std::string line = "local f = function(a) if a then return \"end\" end end; g()";
  const std::optional<FunctionHeader> h = readFunctionHeader(line, line.find("function"));
  ASSERT_TRUE(h);
  // The result is the offset just past the closing end. Scanning from 21, the "end" in quotes is
  // skipped, the next one closes the if, and the third closes the function at 49 to 51, which
  // gives 52.
  EXPECT_EQ(functionBodyEnd(line, h->close + 1), line.find("; g()"));
  EXPECT_EQ(functionBodyEnd("x = 1 -- end", 0), std::string_view::npos);
  EXPECT_FALSE(readFunctionHeader("function", 9));  // past the end
  // The keyword is there at offset 1, but the x before it makes it the tail of a longer
  // identifier.
  EXPECT_FALSE(readFunctionHeader("xfunction()", 1));
}

// The two readers differ on purpose-built rows: "function(a)" and "function M:f(a)" open as
// statements, yet neither gives a named header.
TEST(FunctionHeader, StatementAndNamedHeaders) {
  struct Case {
    std::string trimmed;
    bool statement, native, local;
    std::string named;  // the name namedFunctionHeader gives, "-" for none
  };
  const Case cases[] = {
      {"function M.a.b(x)", true, false, false, "M.a.b"},
      {"local function f(x): number", true, false, true, "f"},
      {"@native   local function g()", true, true, true, "g"},
      {"@native function M.f(a) return a end", true, true, false, "M.f"},
      {"function M:f(a)", true, false, false, "-"},  // a method's self shifts its parameters
      {"local f = function(a)", false, false, false, "-"},
      {"function(a)", true, false, false, "-"},
      {"@nativefunction f()", false, false, false, "-"},
      {"functions = 1", false, false, false, "-"},
  };
  for (const Case& c : cases) {
    const std::optional<StatementHeader> s = statementFunctionHeader(c.trimmed);
    ASSERT_EQ(s.has_value(), c.statement) << c.trimmed;
    if (s) {
      EXPECT_EQ(s->native, c.native) << c.trimmed;
      EXPECT_EQ(s->local, c.local) << c.trimmed;
    }
    const std::optional<FunctionHeader> named = namedFunctionHeader(c.trimmed);
    // The name is read from the full text with its attribute, so the offsets must count from the
    // start of the line and not from what follows "@native".
    EXPECT_EQ(named ? std::string(named->name(c.trimmed)) : "-", c.named) << c.trimmed;
  }
}

// A bare "function" with no parameter list is not enough to count as a header.
TEST(FunctionHeader, HoldsAHeaderAndParamNames) {
  for (const char* line : {"x = function(a)", "function M.f()", "@native   local function g()", "f(function (x)"})
    EXPECT_TRUE(holdsFunctionHeader(line)) << line;
  for (const char* line : {"functions = 1", "myfunction(a)", "print(\"function()\")", "local f = function"})
    EXPECT_FALSE(holdsFunctionHeader(line)) << line;

  // Every header of the line is searched, so b is found in the second one. The c inside b's
  // function type is no parameter of the header.
  EXPECT_TRUE(headerParamsInclude("f(function(a) end, function(b: (c) -> ()) end)", "b"));
  EXPECT_FALSE(headerParamsInclude("f(function(a) end, function(b: (c) -> ()) end)", "c"));
  std::vector<std::string> names;
  // Commas inside braces, brackets or parentheses do not split the list, so y and d never come up
  // as names. Entries that do not start with an identifier, here "[e, f]", "..." and "1x", are
  // passed over, while "_" is a valid name.
  forEachParamName("a: {x: number, y: number}, b: (c, d) -> (), [e, f], g, ..., 1x, _", [&](std::string_view p) {
    names.emplace_back(p);
  });
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "g", "_"}));
}

}  // namespace
}  // namespace mordwyn::decompiler::text

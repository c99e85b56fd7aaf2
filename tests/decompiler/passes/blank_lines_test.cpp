/*
 * Fixes the layout of generated Luau text: where blank lines go between statements, and where a
 * line that starts with an opening parenthesis gets a semicolon. The first two tests compare the
 * output of formatWhitespace with the expected lines, one for the spacing and one for the
 * semicolons. The third checks two line predicates on their own, which answer the questions the
 * semicolon cases raise: whether a line leaves an expression open, and whether it ends in a
 * function header whose body is still to come.
 */
#include <gtest/gtest.h>

#include <string>

#include "decompiler/passes/blank_lines.h"
#include "decompiler/passes/line_continuation.h"
#include "support/line_markers.h"

namespace mordwyn::decompiler::passes {
namespace {

using testing::kGap;

// kGap occurs in the input lists but in none of the expected ones: like an empty input line, it
// either becomes an ordinary blank line or disappears.
struct Case {
  const char* what;
  text::Lines lines;
  text::Lines want;
};

TEST(FormatWhitespace, Layout) {
  // Blank lines follow from the statements around them and are not simply copied from the input.
  // The return rows show how the conditions combine: after local a = 1 and print(a), return a is
  // set apart; after local b = a, return b stays because it reads what was just assigned; and with
  // a single statement before it, return a stays as well. Similarly, a function assigned to a
  // field is set apart when it spans lines, while a one-line assignment gets no blank line before
  // it.
  const Case cases[] = {
      {"a local read by the block header stays with it",
       {"local x = f()", "if x then", "    g()", "end"},
       {"local x = f()", "if x then", "    g()", "end"}},
      {"a local the block header does not read is set apart",
       {"local y = f()", "if x then", "    g()", "end"},
       {"local y = f()", "", "if x then", "    g()", "end"}},
      {"a source gap between one-line statements, at any depth",
       {"a = 1", kGap, "b = 2", "do", "    c = 3", "", "    d = 4", "end"},
       {"a = 1", "", "b = 2", "", "do", "    c = 3", "", "    d = 4", "end"}},
      {"gaps inside a multi-line constructor are ignored",
       {"local t = {", "    a = 1,", kGap, "    b = 2,", "}"},
       {"local t = {", "    a = 1,", "    b = 2,", "}"}},
      {"gaps inside a multi-line argument list are ignored",
       {"f(", "    a,", "", "    b", ")"},
       {"f(", "    a,", "    b", ")"}},
      {"no blank line before a block's first statement or at the start",
       {kGap, "", "if x then", kGap, "    g()", "end"},
       {"if x then", "    g()", "end"}},
      {"service and require groups at the top level",
       {"local Players = game:GetService(\"Players\")", "local RunService = game:GetService(\"RunService\")",
        "local m = require(x)", "local n = require(y)", "print(1)"},
       {"local Players = game:GetService(\"Players\")", "local RunService = game:GetService(\"RunService\")", "",
        "local m = require(x)", "local n = require(y)", "", "print(1)"}},
      {"a return that reads what the statement before assigns stays with it",
       {"local a = 1", "local b = a", "return b"},
       {"local a = 1", "local b = a", "return b"}},
      {"a return after other statements is set apart at the top level",
       {"local a = 1", "print(a)", "return a"},
       {"local a = 1", "print(a)", "", "return a"}},
      {"the return rule does not apply in nested blocks",
       {"do", "    local a = 1", "    print(a)", "    return a", "end"},
       {"do", "    local a = 1", "    print(a)", "    return a", "end"}},
      {"the second statement of a block never gets the return gap",
       {"print(a)", "return a"},
       {"print(a)", "return a"}},
      {"function declarations are set apart, one-line ones too",
       {"do", "    a = 1", "    function f() end", "    b = 2", "    local function g()", "        return 1",
        "    end", "    c = 3", "end"},
       {"do", "    a = 1", "", "    function f() end", "", "    b = 2", "", "    local function g()",
        "        return 1", "    end", "", "    c = 3", "end"}},
      {"a function assignment spanning lines counts as a declaration",
       {"x = 1", "t.f = function(a)", "    return a", "end", "y = 2"},
       {"x = 1", "", "t.f = function(a)", "    return a", "end", "", "y = 2"}},
      {"a one-line function assignment with a blank line after it is no declaration",
       {"x = 1", "t.f = function() end", "", "y = 2"},
       {"x = 1", "t.f = function() end", "", "y = 2"}},
      {"after a block and after a one-line guard",
       {"while a do", "    b()", "end", "c()", "if d then return end", "e()"},
       {"while a do", "    b()", "end", "", "c()", "if d then return end", "", "e()"}},
      {"a multi-line constructor statement is set apart",
       {"a = 1", "local t = { -- entries", "    1,", "}", "b = 2"},
       {"a = 1", "", "local t = { -- entries", "    1,", "}", "", "b = 2"}},
      {"comments stay attached to the statement below them",
       {"a = 1", kGap, "-- about b", "@native", "function b() end", "c = 1"},
       {"a = 1", "", "-- about b", "@native", "function b() end", "", "c = 1"}},
      {"if with elseif and else is one statement",
       {"if a then", "    b()", "elseif c then", "    d()", "else", "    e()", "end", "f()"},
       {"if a then", "    b()", "elseif c then", "    d()", "else", "    e()", "end", "", "f()"}},
      {"repeat ends at its until line",
       {"repeat", "    a()", "until b", "c()"},
       {"repeat", "    a()", "until b", "", "c()"}},
      {"lines inside a long string are neither split nor classified",
       {"local s = [==[", "function x()", "", "]] still inside", "]==]", "print(s)"},
       {"local s = [==[", "function x()", "]] still inside", "]==]", "print(s)"}},
      {"a single line loses its markers", {kGap}, {}},
      {"one kept line", {"", "print(1)", kGap}, {"print(1)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(formatWhitespace(c.lines), c.want) << c.what;
}

TEST(FormatWhitespace, StatementsStartingWithAParenthesisAreGuarded) {
  // Lua does not end a statement at a line break, so f() followed by a line (g)() would read as
  // one chained call, f()(g)(). The semicolon prevents that, and it is worked out afresh: a
  // leading one in the input is dropped where nothing precedes it that could be continued, as at
  // the start, after then or do, after a function header or after another semicolon. A comment
  // line in between changes nothing, because the parser skips it. After an open f( the parenthesis
  // begins an argument, and a semicolon there would be a syntax error.
  const Case cases[] = {
      {"after a complete statement", {"a = 1", "(f)(a)"}, {"a = 1", ";(f)(a)"}},
      {"a comment line between does not hide the statement",
       {"a = 1", "-- note", "(f)(a)"}, {"a = 1", "-- note", ";(f)(a)"}},
      {"not at the start, after a block opener or after a semicolon",
       {";(f)()", "if x then", "    ;(g)()", "end", "a = 1;", ";(h)()"},
       {"(f)()", "", "if x then", "    (g)()", "end", "", "a = 1;", "(h)()"}},
      {"not after an open expression", {"local x = f(", "    (a)", ")"}, {"local x = f(", "    (a)", ")"}},
      {"doubled semicolons collapse, strings untouched",
       {"a = 1; ;(f)(a)", "s = \"; ;\""}, {"a = 1; (f)(a)", "s = \"; ;\""}},
      {"lines inside a long string are data",
       {"local s = [[", "(not code)", ";(neither)", "]]", "(f)(s)"},
       {"local s = [[", "(not code)", ";(neither)", "]]", ";(f)(s)"}},
      {"a long comment after a block opener does not end an expression",
       {"do --[[ note", "]]", "    ;(f)()", "end"}, {"do --[[ note", "]]", "    (f)()", "end"}},
      {"after a function header", {"local function f()", "    ;(g)()", "end"}, {"local function f()", "    (g)()", "end"}},
      {"after a header with a function-typed parameter",
       {"local function f(g: () -> ())", "    (g or print)(\"x\")", "end"},
       {"local function f(g: () -> ())", "    (g or print)(\"x\")", "end"}},
      {"after a header with a return type",
       {"local function f(x: number): (number, string)", "    ;(print)(x)", "end"},
       {"local function f(x: number): (number, string)", "    (print)(x)", "end"}},
      {"the code before a trailing comment, past a tab-led comment line",
       {"local x = f( -- open", "\t-- note", "    (a)", ")"}, {"local x = f( -- open", "\t-- note", "    (a)", ")"}},
      {"a line that starts with a string or a character of two bytes",
       {"\"s\" .. t", "(f)()", "\xC3\xA9 = 1", "(g)()"}, {"\"s\" .. t", ";(f)()", "\xC3\xA9 = 1", ";(g)()"}},
  };
  // The comparison covers whole line lists, so a row also fails if the pass adds a blank line that
  // the semicolon rule did not call for.
  for (const Case& c : cases) EXPECT_EQ(formatWhitespace(c.lines), c.want) << c.what;
}

TEST(LineContinuation, IncompleteLinesAndFunctionHeaders) {
  // These end in an operator, an open bracket or a keyword that requires something after it, so
  // the next line continues them.
  for (const char* line : {"x = a +", "f(", "t = {", "if a then", "return", "local", "x = not", "y = a and", "z ="})
    EXPECT_TRUE(isIncompletePrevLine(line)) << line;
  // A keyword counts as a whole word outside strings: x = band ends in the letters of and, and
  // print("then") holds then as text, yet both are complete.
  for (const char* line : {"", "x = a", "f()", "end", "x = band", "t = {}", "print(\"then\")"})
    EXPECT_FALSE(isIncompletePrevLine(line)) << line;
  // The header has to be the last thing on the line, but it may sit inside a call that is still
  // open, as in f(function (x). Return types and function-typed parameters add parentheses and
  // arrows after or within the list, and the "(" in a string type must not be counted as a
  // bracket.
  for (const char* line : {"local function f(a, b)", "x = function()", "function M.f:g(self)", "f(function (x)",
                           "local f = function(a: number)", "local function f(g: () -> ())",
                           "local function f(r0: (...any) -> ...any)", "local function f(x: number): number",
                           "function h(x): (number, string)", "local f = function(s: \"(\"): nil",
                           "function f(t: {a: number, b: () -> ()}, m: Map<string, (x) -> ()>)"})
    EXPECT_TRUE(isFuncHeaderLine(line)) << line;
  // A closing parenthesis at the end is not enough: in f(function(x) end, g) it belongs to the
  // outer call, and function f(g(x)) has a call where parameters should be. Other rows fail
  // because code follows the header on the same line, because the list is not closed, or because
  // function is just part of a longer word or of a string.
  for (const char* line : {"f()", "functionx()", "print(\"function()\")", "f(function(x) end)", "function f(g(x))",
                           "local function f(g: () -> ()) g() end", "local function f(): number return 1 end",
                           "local function f(g: () -> ()); g()", "local function f(x", "f(function(x) end, g)"})
    EXPECT_FALSE(isFuncHeaderLine(line)) << line;
}

}  // namespace
}  // namespace mordwyn::decompiler::passes

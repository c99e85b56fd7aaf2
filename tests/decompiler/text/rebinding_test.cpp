/*
 * Asks readRebinding about the name r5 on one line of each short list. The answer has two
 * independent halves: a declaration by local, local function or loop, with its scope and the
 * stretch that still reads the outer name; and a function parameter called r5, with the body below
 * the line. One line can give both. Line ranges are half open, so an end is the first line no
 * longer included.
 */
#include "decompiler/text/rebinding.h"

#include <gtest/gtest.h>

#include <string>

namespace mordwyn::decompiler::text {
namespace {

constexpr Declares nothing = Declares::nothing, local = Declares::local, localFunction = Declares::localFunction,
                   loop = Declares::loopVariable;

// Each shape a line rebinds a name in: the new binding's scope, where the
// outer name is still read (the text from outerFrom on; null when none of
// the line is) and the parameter body below the line.
TEST(ReadRebinding, WhatALineBindsAndOverWhichLines) {
  struct Case {
    const char* what;
    Lines lines;
    std::size_t line;
    Declares declares;
    // A local or loop variable starts after its whole statement or header, while a local function
    // starts on its own line. Both bounds are 0 when nothing is declared.
    std::size_t scopeBegin, scopeEnd;
    const char* outer;
    // Can lie beyond the asked line when a value or range continues: `local r5 = {`, `r5,`, `}`
    // gives 3, the line where the new local starts. For a declaration that reads no outer name it
    // is just the line after.
    std::size_t outerEnd;
    bool parameter;
    // One past the asked line when there is no parameter or its function closes on that line, so
    // the body below is then empty.
    std::size_t parameterEnd;
  };
  const Case cases[] = {
      {"a local reads the outer name in its value", {"local r5 = r5 + 1", "print(r5)"}, 0, local, 1, 2, " r5 + 1", 1,
       false, 1},
      {"one of several names, annotated",
       {"if c then", "    local a, r5: number = f()", "    print(r5)", "end", "print(r5)"}, 1, local, 2, 3, " f()", 2,
       false, 2},
      {"a value over several lines: the local starts after its statement",
       {"local r5 = {", "    r5,", "}", "print(r5)"}, 0, local, 3, 4, " {", 3, false, 1},
      {"a bare local reads nothing", {"local r5", "r5 = 1"}, 0, local, 1, 2, nullptr, 1, false, 1},
      {"a local function is in scope from its own line",
       {"local function r5(a)", "    return r5(a)", "end", "print(r5)"}, 0, localFunction, 0, 4, nullptr, 1, false, 1},
      {"so is a native one", {"@native local function r5()", "end"}, 0, localFunction, 0, 2, nullptr, 1, false, 1},
      {"a numeric loop: its range reads the outer name, its body sees the variable",
       {"for r5 = 1, r5 do", "    print(r5)", "end", "print(r5)"}, 0, loop, 1, 2, "1, r5 do", 1, false, 1},
      {"a header over several lines: its later lines are range, the body starts after them",
       {"for r5 = 1, #{", "    r5,", "} do", "    print(r5)", "end"}, 0, loop, 3, 4, "1, #{", 3, false, 1},
      {"a generic header written without blanks", {"for k,r5 in(t)do", "    print(r5)", "end"}, 0, loop, 1, 2, "(t)do",
       1, false, 1},
      {"a loop over the name binds nothing", {"for k, v in pairs(r5) do", "    print(k)", "end"}, 0, nothing, 0, 0,
       nullptr, 0, false, 1},
      {"a function literal's parameter: the body below",
       {"local f = function(a, r5: number)", "    return r5", "end", "print(r5)"}, 0, nothing, 0, 0, nullptr, 0, true,
       2},
      {"a method's parameter", {"function M:f(r5)", "    return r5", "end"}, 0, nothing, 0, 0, nullptr, 0, true, 2},
      {"a local whose value is a function of a parameter of its name is both",
       {"local r5 = function(r5)", "    return r5", "end", "print(r5)"}, 0, local, 3, 4, " function(r5)", 3, true, 2},
      {"a local function whose parameter has its name is both",
       {"local function r5(r5)", "    return r5", "end"}, 0, localFunction, 0, 3, nullptr, 1, true, 2},
      {"a function on one line reads its parameter there; the lines below read the outer name",
       {"f(function(r5) return r5 end,", "    r5)"}, 0, nothing, 0, 0, nullptr, 0, true, 1},
      {"one header left open of two is enough",
       {"f(function(r5) return r5 end, function(r5)", "    return r5", "end)"}, 0, nothing, 0, 0, nullptr, 0, true,
       2},
      {"a loop whose range holds a function of that parameter",
       {"for _, r5 in f(function(r5)", "    return r5", "end) do", "    print(r5)", "end"}, 0, loop, 3, 4,
       "f(function(r5)", 3, true, 2},
      {"strings, fields and longer names bind nothing", {"local r50 = t.r5 .. \"r5\"", "print(function() end)"}, 0,
       nothing, 0, 0, nullptr, 0, false, 1},
      {"a blank line", {"local r5 = 1", "    ", "print(r5)"}, 1, nothing, 0, 0, nullptr, 0, false, 2},
  };
  for (const Case& c : cases) {
    const LineDocument document(c.lines, "r");
    const Rebinding got = readRebinding(document, c.line, "r5");
    EXPECT_EQ(got.declares, c.declares) << c.what;
    EXPECT_EQ(got.scopeBegin, c.scopeBegin) << c.what;
    EXPECT_EQ(got.scopeEnd, c.scopeEnd) << c.what;
    if (c.outer == nullptr) {
      EXPECT_EQ(got.outerFrom, Rebinding::npos) << c.what;
    } else {
      // Guards the substr below, which throws when the position is past the end, as npos would be.
      ASSERT_LE(got.outerFrom, document[c.line].size()) << c.what;
      // Compares the remaining text instead of a column, which keeps the rows readable. For `local
      // r5 = r5 + 1` the position is 10, just behind the "=", so the blank belongs to the text;
      // for `for r5 = 1, r5 do` it is 9, where the range itself begins.
      EXPECT_EQ(document[c.line].substr(got.outerFrom), c.outer) << c.what;
    }
    EXPECT_EQ(got.outerEnd, c.outerEnd) << c.what;
    EXPECT_EQ(got.parameter, c.parameter) << c.what;
    EXPECT_EQ(got.parameterEnd, c.parameterEnd) << c.what;
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::text

// The statement record of one line: what each statement form declares,
// assigns, loops over and opens, read as the text passes read them.
#include "decompiler/text/statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::text {
namespace {

// The listed names as "name" or "name: type", joined by "|".
std::string listed(std::string_view line, const Statement& s) {
  std::string out;
  forEachListed(line, s, [&](const ListedName& item) {
    if (!out.empty()) out += "|";
    out += item.name;
    if (!item.annotation.empty()) out.append(": ").append(item.annotation);
  });
  return out;
}

struct StatementCase {
  std::string line;
  StatementKind kind;
  std::string head;    // forEachListed's items, or the name of a function statement
  std::string value;   // the value, range or returned values
  std::string params;  // a function statement's parameter list
  bool equals = false;
};

TEST(Statement, ReadsEachForm) {
  using enum StatementKind;
  const std::vector<StatementCase> cases = {
      {"local x", local, "x", "", ""},
      {"    local a, b: number = f(1, 2)", local, "a|b: number", "f(1, 2)", "", true},
      {"local t: {[string]: number, n: Map<K, V>} = {}", local, "t: {[string]: number, n: Map<K, V>}", "{}", "", true},
      {"local f: (a, b) -> c = g", local, "f: (a, b) -> c", "g", "", true},
      {"local x =", local, "x", "", "", true},
      {"local  x  =  y == z", local, "x", "y == z", "", true},
      {"local ", other, "", "", ""},
      {"@native local x = 1", local, "x", "1", "", true},
      {"local function f(a, b: T)", localFunction, "", "", "a, b: T"},
      {"@native local function g_1(x) return x end", localFunction, "", "", "x"},
      {"function M.run(self, x)", function, "", "", "self, x"},
      {"for i = 1, n do", forHeader, "i", "1, n", ""},
      {"for k, v: T in pairs(t) do", forHeader, "k|v: T", "pairs(t)", ""},
      {"for k, v in pairs({", forHeader, "k|v", "pairs({", ""},
      {"for a, b = 1, 2 do", forHeader, "", "", ""},
      {"for = 1 do", forHeader, "", "", ""},
      {"a, t[i] = f(x, y)", assignment, "a|t[i]", "f(x, y)", "", true},
      {"t[\"a = b\"] = 1", assignment, "t[\"a = b\"]", "1", "", true},
      {"print(\"a = b\")", other, "", "", ""},
      {"x == y", other, "", "", ""},
      {"return a, b", returnLine, "", "a, b", ""},
      {"return", returnLine, "", "", ""},
      {"if a = b then", ifHeader, "", "", ""},
  };
  for (const StatementCase& c : cases) {
    const Statement s = readStatement(c.line);
    EXPECT_EQ(s.kind, c.kind) << c.line;
    if (c.kind == localFunction || c.kind == function) {
      EXPECT_EQ(s.params.of(c.line), c.params) << c.line;
    } else {
      EXPECT_EQ(listed(c.line, s), c.head) << c.line;
    }
    EXPECT_EQ(s.value.of(c.line), c.value) << c.line;
    if (c.kind == local || c.kind == assignment) {
      EXPECT_EQ(s.hasValue(), c.equals) << c.line;
    }
  }
}

TEST(Statement, FunctionNamesAndForms) {
  const Statement f = readStatement("  local function f (a)");
  EXPECT_EQ(f.head.of("  local function f (a)"), "f ");
  EXPECT_TRUE(readStatement("@native local function g()").native);
  EXPECT_EQ(readStatement("local function f").head.of("local function f"), "");
  EXPECT_EQ(readStatement("function a.b:c(x)").head.of("function a.b:c(x)"), "a.b:c");

  const Statement numeric = readStatement("for i = 1, 2 do");
  EXPECT_EQ(numeric.loop, Statement::Loop::numeric);
  EXPECT_TRUE(numeric.headerClosed);
  const Statement open = readStatement("for _, v in ipairs(t)");
  EXPECT_EQ(open.loop, Statement::Loop::generic);
  EXPECT_FALSE(open.headerClosed);
}

TEST(Statement, CompoundAssignments) {
  struct Compound {
    std::string line;
    CompoundOp op;
    std::string target, value;
  };
  const std::vector<Compound> cases = {
      {"x += 1", CompoundOp::add, "x", "1"},
      {"t.n //= 2", CompoundOp::idiv, "t.n", "2"},
      {"s ..= \"a\"", CompoundOp::concat, "s", "\"a\""},
      {"t[i] -= f(x)", CompoundOp::sub, "t[i]", "f(x)"},
      {"x ^= y", CompoundOp::pow, "x", "y"},
      {"f(function() x += 1 end)", CompoundOp::none, "", ""},
      {"print(\"x += 1\")", CompoundOp::none, "", ""},
      {"x == y", CompoundOp::none, "", ""},
      {"-- x += 1", CompoundOp::none, "", ""},
      {"+= 1", CompoundOp::none, "", ""},
  };
  for (const Compound& c : cases) {
    const Statement s = readStatement(c.line);
    EXPECT_EQ(s.compound, c.op) << c.line;
    if (c.op == CompoundOp::none) continue;
    EXPECT_EQ(s.head.of(c.line), c.target) << c.line;
    EXPECT_EQ(s.value.of(c.line), c.value) << c.line;
  }
  EXPECT_EQ(compoundOpText(CompoundOp::idiv), "//=");
}

TEST(Statement, BracesAndTheLastByteOfCode) {
  struct Code {
    std::string line;
    int braces;
    char last;
  };
  const std::vector<Code> cases = {
      {"local t = {", 1, '{'},
      {"    a = 1,", 0, ','},
      {"}, {x = {}}", -1, '}'},
      {"f(\"{\", '{', `{x}`, {", 1, '{'},
      {"print(a) -- {", 0, ')'},
      {"call(", 0, '('},
      {"x = \"a -- b\" --", 0, '"'},
      {"y = `t{ {1} }` .. z", 0, 'z'},
      {"a = b -", 0, '-'},
  };
  for (const Code& c : cases) {
    const Statement s = readStatement(c.line);
    EXPECT_EQ(s.braces, c.braces) << c.line;
    EXPECT_EQ(s.lastCode, c.last) << c.line;
  }
  EXPECT_EQ(readStatement(std::string(lineGapSentinel)).kind, StatementKind::blank);
  EXPECT_EQ(readStatement(makeExactLineTag(4)).kind, StatementKind::marker);
}

}  // namespace
}  // namespace mordwyn::decompiler::text

// The statement record of one line: what each statement form declares,
// assigns, loops over and opens, read as the text passes read them.
#include "decompiler/text/statement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::text {
namespace {

// The listed names as "name" or "name: type", joined by "|".
std::string listed(std::string_view line, const Statement& s) {
  std::string out;
  forEachListed(line, s, [&](const ListedName& item) {
    // The separator goes in front of an item once the text holds something, so no "|" is left at
    // the end.
    if (!out.empty()) out += "|";
    out += item.name;
    // An empty annotation is shown like a missing one: "local x:  = 1" is listed as plain "x".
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
  // Tells whether the statement has a "=", not whether text follows it: "local x =" has an empty
  // value and still expects true. Only local and assignment rows compare it, so the other rows
  // leave it out.
  bool equals = false;
};

// The record holds offsets into the line and no text of its own, so each span is cut out with the
// same line that was read.
TEST(Statement, ReadsEachForm) {
  using enum StatementKind;
  // Commas inside brackets of a type or an index split nothing: "{[string]: number, n: Map<K, V>}"
  // stays one annotation. Keywords must be whole words, so "untilDone = true" is an assignment and
  // "until done" is not. A "for" line keeps its kind even when it is malformed and lists no names,
  // as with "for a, b = 1, 2 do".
  const std::vector<StatementCase> cases = {
      {"local x", local, "x", "", ""},
      {"    local a, b: number = f(1, 2)", local, "a|b: number", "f(1, 2)", "", true},
      {"local t: {[string]: number, n: Map<K, V>} = {}", local, "t: {[string]: number, n: Map<K, V>}", "{}", "", true},
      {"local f: (a, b) -> c = g", local, "f: (a, b) -> c", "g", "", true},
      {"local x =", local, "x", "", "", true},
      {"local  x  =  y == z", local, "x", "y == z", "", true},
      {"local ", other, "", "", ""},
      {"\t  local r1 = foo(a)", local, "r1", "foo(a)", "", true},
      {"local x :\t Vector3  =  y == z", local, "x: Vector3", "y == z", "", true},
      {"local x: a:b = 1", local, "x: a:b", "1", "", true},
      {"local x:  = 1", local, "x", "1", "", true},
      {"local x: T =", local, "x: T", "", "", true},
      {"local 1x = 1", local, "1x", "1", "", true},
      {"r1 = {", assignment, "r1", "{", "", true},
      {"r1, r2 = f()", assignment, "r1|r2", "f()", "", true},
      {"a, b.c = 1", assignment, "a|b.c", "1", "", true},
      {"r1 =", other, "", "", ""},
      {" \t  r1=foo(a, b)  ", other, "", "", ""},
      {"untilDone = true", assignment, "untilDone", "true", "", true},
      {"until done", untilLine, "", "", ""},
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
    // A function statement is judged by its parameter list, the other kinds by their listed names,
    // which come out empty for forms such as "return" or "until".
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
  // The head runs right up to the "(", so a blank in front of it belongs to the name.
  EXPECT_EQ(f.head.of("  local function f (a)"), "f ");
  EXPECT_TRUE(readStatement("@native local function g()").native);
  // Without a "(" there is no end to the name, and the head stays empty.
  EXPECT_EQ(readStatement("local function f").head.of("local function f"), "");
  EXPECT_EQ(readStatement("function a.b:c(x)").head.of("function a.b:c(x)"), "a.b:c");

  const Statement numeric = readStatement("for i = 1, 2 do");
  EXPECT_EQ(numeric.loop, Statement::Loop::numeric);
  EXPECT_TRUE(numeric.headerClosed);
  // The loop form follows from the "in" alone. With no "do" at the end the header counts as open,
  // since its range may go on in the next line.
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
  // The whole operator must be taken: reading only "/=" in "t.n //= 2" would leave a stray "/" in
  // the target. An operator inside a string, a comment or a nested function does not make the line
  // a compound assignment, nor does one without a target.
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
    // Without an operator, head and value follow the rules of the line's own kind, so they are not
    // compared here.
    if (c.op == CompoundOp::none) continue;
    EXPECT_EQ(s.head.of(c.line), c.target) << c.line;
    EXPECT_EQ(s.value.of(c.line), c.value) << c.line;
  }
  EXPECT_EQ(compoundOpText(CompoundOp::idiv), "//=");
}

TEST(Statement, BracesAndTheLastByteOfCode) {
  struct Code {
    std::string line;
    // Opening braces minus closing ones over the line's code. "}, {x = {}}" counts -1, 0, 1, 0, -1
    // and ends at -1, so the line closes one table that was opened above it.
    int braces;
    char last;
  };
  // Braces inside double quotes, single quotes and template strings do not count, nor do those in
  // a comment. In the fourth row only the last "{" remains, which gives 1. A closing quote is
  // still code and can be the last byte, and a single "-" starts no comment.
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
      {"x = { -- {", 1, '{'},
      {"s = \"{\"", 0, '"'},
      {"t = {'}'", 1, '\''},
  };
  for (const Code& c : cases) {
    const Statement s = readStatement(c.line);
    EXPECT_EQ(s.braces, c.braces) << c.line;
    EXPECT_EQ(s.lastCode, c.last) << c.line;
  }
  EXPECT_EQ(readStatement(std::string(lineGapSentinel)).kind, StatementKind::blank);
  EXPECT_EQ(readStatement(makeExactLineTag(4)).kind, StatementKind::marker);

  // Against the definition on random lines: the masked text cut at its
  // first "--", trimmed, its last byte.
  const auto definition = [](std::string_view line) {
    const std::string masked = maskStringLiterals(line);
    // The cast to a view matters: substr on the string itself would return a temporary, and the
    // trimmed view would point into freed memory. When there is no "--", find returns npos and the
    // whole masked text is kept.
    const std::string_view code = trimLineText(std::string_view(masked).substr(0, masked.find("--")));
    return code.empty() ? '\0' : code.back();
  };
  // Mostly bytes that open, close or escape strings, braces and comments, so that short random
  // lines often combine them.
  constexpr std::string_view alphabet = "a -\"`{}\\'=,(";
  // The fixed seed repeats the same lines on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 rng(20261217);
  // Both bounds are inclusive, hence the last index and not the size.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(1, 24);
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    // The length is drawn once, when the loop starts, and is at least 1, so no empty line is
    // built.
    for (int k = length(rng); k > 0; --k) line += alphabet[pick(rng)];
    const Statement s = readStatement(line);
    // Blank and marker lines are left out; the definition is compared only for lines that carry a
    // statement.
    if (s.kind == StatementKind::blank || s.kind == StatementKind::marker) continue;
    // Stops at the first mismatch, as a broken reader could otherwise report thousands of lines.
    ASSERT_EQ(s.lastCode, definition(line)) << line;
  }
}

// Who a line declares, assigns or changes: the tests the passes use to
// tell a declaration, an assignment and a change of a name apart.
TEST(Statement, DeclaresAssignsAndChanges) {
  struct NameCase {
    std::string line;
    std::string name;
    // The rows give these five answers in this order, each from its own function. A row may set
    // none of them, when the line merely reads the name or writes to a field of it.
    bool declares, function, binds, assigned, changed;
  };
  // A change is wider than an assignment: it also covers compound operators and a function
  // statement whose whole name matches. "hp -= 1" changes hp without assigning it, while "function
  // hp.x(a)" and "hp.x = 1" do neither. A local declaration counts as neither, since it makes a
  // new name. In "t[f(x)], hp = 1, 2" the brackets must be skipped to find hp as the second
  // target.
  const std::vector<NameCase> cases = {
      {"local a, b: number = 1", "b", true, false, false, false, false},
      {"local a, b", "a", true, false, false, false, false},
      {"@native local a = 1", "a", true, false, false, false, false},
      {"local a = b", "b", false, false, false, false, false},
      {"local t: {a: number, b: string} = {}", "b", false, false, false, false, false},
      {"local function b()", "b", false, true, false, false, false},
      {"@native local function b(x)", "b", false, true, false, false, false},
      {"local function b ()", "b", false, false, false, false, false},
      {"local function bc()", "b", false, false, false, false, false},
      {"localb = 1", "b", false, false, false, false, false},
      {"for i = i, 3 do", "i", false, false, true, false, false},
      {"for k in pairs(i) do", "i", false, false, false, false, false},
      {"for i, hp in pairs(t) do", "hp", false, false, true, false, false},
      {"for i = 1, #{", "i", false, false, true, false, false},
      {"for i: number = 1, 3 do", "number", false, false, false, false, false},
      {"for broken", "broken", false, false, false, false, false},
      {"hp = 1", "hp", false, false, false, true, true},
      {"a, hp = 1, 2", "hp", false, false, false, true, true},
      {"t[f(x)], hp = 1, 2", "hp", false, false, false, true, true},
      {"f(a).b, hp = 1, 2", "hp", false, false, false, true, true},
      {"t[hp], x = 1, 2", "hp", false, false, false, false, false},
      {"hp.x = 1", "hp", false, false, false, false, false},
      {"t[hp] = 1", "hp", false, false, false, false, false},
      {"f(hp = 1)", "hp", false, false, false, false, false},
      {"print({a = hp})", "hp", false, false, false, false, false},
      {"local hp = 1", "hp", true, false, false, false, false},
      {"return hp", "hp", false, false, false, false, false},
      {"if hp = 1", "hp", false, false, false, false, false},
      {"hp -= 1", "hp", false, false, false, false, true},
      {"hp //= 2", "hp", false, false, false, false, true},
      {"hp ..= \"x\"", "hp", false, false, false, false, true},
      {"function hp(a)", "hp", false, false, false, false, true},
      {"function hp.x(a)", "hp", false, false, false, false, false},
      {"hpx = 1", "hp", false, false, false, false, false},
      {"x = hp", "hp", false, false, false, false, false},
  };
  for (const NameCase& c : cases) {
    const Statement s = readStatement(c.line);
    EXPECT_EQ(declaresLocal(c.line, s, c.name), c.declares) << c.line;
    // The name comes back as it is written, so "local function b ()" gives "b " with its blank and
    // does not equal "b".
    EXPECT_EQ(localFunctionName(c.line, s) == c.name, c.function) << c.line;
    EXPECT_EQ(loopBinds(c.line, s, c.name), c.binds) << c.line;
    EXPECT_EQ(assigns(c.line, s, c.name), c.assigned) << c.line;
    EXPECT_EQ(changes(c.line, s, c.name), c.changed) << c.line;
  }
}

// The name of a local function as written before its "(", after an
// optional "@native " attribute: readers that want an identifier test it
// themselves. The one name of a local or target of an assignment.
TEST(Statement, LocalFunctionAndSoleNames) {
  // The attribute counts only with a space right after it: a tab or a letter there leaves the line
  // without a local function name. After that space, more blanks of either sort are skipped.
  const std::pair<const char*, const char*> functions[] = {
      {"local function f(a)", "f"},
      {"@native local function g_1(", "g_1"},
      {"@native \t local function g(x)", "g"},
      {"local function f (a)", "f "},
      {"local function a.b(x)", "a.b"},
      {"@nativelocal function f()", ""},
      {"@native\tlocal function f()", ""},
      {"local function f", ""},
      {"local function (a)", ""},
      {"local functionf()", ""},
      {"local f = function(a)", ""},
      {"function f(a)", ""},
      {"", ""},
  };
  for (const auto& [line, name] : functions) EXPECT_EQ(localFunctionName(line, readStatement(line)), name) << line;

  // The rest starts at the first byte that is no blank, so the tab after the space is dropped as
  // well.
  EXPECT_EQ(stripNativeAttr("@native \tlocal function g()").rest, "local function g()");
  EXPECT_TRUE(stripNativeAttr("@native x").hadAttr);
  EXPECT_FALSE(stripNativeAttr("@nativex").hadAttr);

  // An annotation rules a name out, even the empty one in "local r1:", and so does a second name.
  // A caller that gets a name can therefore take it as all that stands left of the "=".
  const std::pair<const char*, const char*> sole[] = {
      {"local r1 = f(a = b)", "r1"}, {"local r1", "r1"},           {"local r1: T = 1", ""},
      {"local r1:", ""},             {"local a, b = 1, 2", ""},     {"r1 = 1", "r1"},
      {"t[a:b()] = 1", "t[a:b()]"},  {"a, b = 1, 2", ""},           {"local function r1()", ""},
      {"return r1", ""},
  };
  for (const auto& [line, name] : sole) EXPECT_EQ(soleName(line, readStatement(line)), name) << line;

  // Unlike the sole name, the first one is given whatever follows it, with its annotation cut off.
  // A comma inside brackets does not end it, so "t[f(a, b)]" stays whole. Returned values are not
  // listed names and give nothing.
  const std::pair<const char*, const char*> first[] = {
      {"local a: {x: number, y: number}, b = 1", "a"}, {"t[f(a, b)], c = 1, 2", "t[f(a, b)]"},
      {"for k, v in t do", "k"},                       {"r1 = 2", "r1"},
      {"return a, b", ""},                             {"for broken", ""},
  };
  for (const auto& [line, name] : first) EXPECT_EQ(firstListed(line, readStatement(line)), name) << line;
}

// Both loop forms, a header over several lines (the range goes on below), a
// body on the header's line, spacing the emitter never writes, strings
// holding the words that end a header, type annotations (commas and "in"
// inside a type end nothing), and lines that are no header.
TEST(Statement, ForHeaders) {
  using Loop = Statement::Loop;
  struct ForCase {
    const char* line;
    Loop form;
    const char* variables;  // as listed() shows them
    const char* range;
    // True only when the word "do" ends the line; the range then stops before it. With a body on
    // the same line the header counts as open and the range takes in everything up to the line's
    // end.
    bool closed;
  };
  // The separator and "do" are matched as words, with or without blanks around them: "for k,v
  // in(t)do" is complete, the "in" that opens "index" separates nothing, and "undo" closes
  // nothing. A numeric loop takes exactly one variable, so "for a, b = 1, 2 do" has no form.
  const ForCase cases[] = {
      {"for i = 1, n do", Loop::numeric, "i", "1, n", true},
      {"for i = n, 1, -1 do", Loop::numeric, "i", "n, 1, -1", true},
      {"for k, v in pairs(t) do", Loop::generic, "k|v", "pairs(t)", true},
      {"for _, x in t.items do", Loop::generic, "_|x", "t.items", true},
      {"for r20, r21, r22 in function(_, r1)", Loop::generic, "r20|r21|r22", "function(_, r1)", false},
      {"for i = 1, #{", Loop::numeric, "i", "1, #{", false},
      {"for i = 1, n do print(i) end", Loop::numeric, "i", "1, n do print(i) end", false},
      {"for i=1,n do", Loop::numeric, "i", "1,n", true},
      {"for  k ,v   in  t  do", Loop::generic, "k|v", "t", true},
      {"for k,v in(t)do", Loop::generic, "k|v", "(t)", true},
      {"for _, v in f(\"a in b = c do\") do", Loop::generic, "_|v", "f(\"a in b = c do\")", true},
      {"for _, v in undo", Loop::generic, "_|v", "undo", false},
      {"for index in t do", Loop::generic, "index", "t", true},
      {"for i: number = 1, 3 do", Loop::numeric, "i: number", "1, 3", true},
      {"for _, item: Item in self.items do", Loop::generic, "_|item: Item", "self.items", true},
      {"for k: {[string]: Map<K, V>}, f: (a, b) -> () in g() do", Loop::generic,
       "k: {[string]: Map<K, V>}|f: (a, b) -> ()", "g()", true},
      {"for k: \"in\", v: typeof(inner) in t do", Loop::generic, "k: \"in\"|v: typeof(inner)", "t", true},
      {"for broken", Loop::none, "", "", false},
      {"for a, b = 1, 2 do", Loop::none, "", "", false},
      {"for = 1, 2 do", Loop::none, "", "", false},
      {"for i == 1 do", Loop::none, "", "", false},
      {"for 1 = 2 do", Loop::none, "", "", false},
      {"forx = 1", Loop::none, "", "", false},
      {"format(x)", Loop::none, "", "", false},
      {"local i = 1", Loop::none, "", "", false},
  };
  for (const ForCase& c : cases) {
    const Statement s = readStatement(c.line);
    EXPECT_EQ(s.loop, c.form) << c.line;
    // Where no form is recognised, the remaining fields mean nothing to a loop reader and are not
    // compared.
    if (s.loop == Loop::none) continue;
    EXPECT_EQ(listed(c.line, s), c.variables) << c.line;
    EXPECT_EQ(s.value.of(c.line), c.range) << c.line;
    EXPECT_EQ(s.headerClosed, c.closed) << c.line;
  }
  // Renaming takes the range's offset in the line, an empty range included.
  const std::pair<const char*, std::uint32_t> offsets[] = {
      {"for i = 1, n do", 8}, {"for i =", 7}, {"for k in t", 9}, {"  for i = do", 10}};
  // The offset counts from the start of the line, indentation included. In "for i = 1, n do" the
  // "=" is byte 6 and the range starts at 8. An empty range still has a place: the line's end, 7,
  // in "for i =", and the "do" at 10 in "  for i = do".
  for (const auto& [line, at] : offsets) EXPECT_EQ(readStatement(line).value.begin, at) << line;
}

// A parameter list's items, each with its annotation.
TEST(Statement, Parameters) {
  const std::pair<const char*, const char*> lists[] = {
      {"a, b: number, ...", "a|b: number|..."},
      {"f: (a: number, b) -> (), t: {x: number, y: number}", "f: (a: number, b) -> ()|t: {x: number, y: number}"},
      {" x :  T ", "x: T"},
      {"", ""},
  };
  for (const auto& [list, want] : lists) {
    std::string got;
    // A flag and not a test for empty text, so that an item with an empty name in first place
    // would still be set apart from the next by a "|".
    bool first = true;
    // The span covers the whole list. Its offsets have 32 bits, and the braces would reject an
    // unconverted size as narrowing.
    forEachParameter(list, TextSpan{0, static_cast<std::uint32_t>(std::string_view(list).size())},
                     [&](const ListedName& item) {
                       if (!first) got += "|";
                       first = false;
                       got += item.name;
                       if (!item.annotation.empty()) got.append(": ").append(item.annotation);
                     });
    EXPECT_EQ(got, want) << list;
  }
}

// The separator among a line's tokens: where its uses start.
TEST(Statement, ForSeparatorToken) {
  struct SeparatorCase {
    const char* line;
    // Both are token indexes counted from the start of the line: where the "for" stands and where
    // the "=" or "in" is expected.
    std::size_t first, separator;
  };
  // "@native" makes two tokens, "@" and "native", so the "for" behind it is token 2 and its "in"
  // token 4. "for broken" has no separator, and the answer is the number of tokens, 2, one past
  // the last index.
  const SeparatorCase cases[] = {
      {"for i = 1, n do", 0, 2},
      {"for k, v in pairs(t) do", 0, 4},
      {"@native for k in t do", 2, 4},
      {"for broken", 0, 2},
  };
  // One tokenizer serves all rows; each result is used up within its own expression, before the
  // next line is read.
  Tokenizer tokenizer;
  for (const SeparatorCase& c : cases)
    EXPECT_EQ(forSeparatorToken(tokenizer.tokenize(c.line), c.first), c.separator) << c.line;
}

}  // namespace
}  // namespace mordwyn::decompiler::text

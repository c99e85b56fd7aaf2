#include <gtest/gtest.h>

#include <string>

#include "decompiler/passes/line_helpers.h"
#include "decompiler/passes/promotion_index.h"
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
    EXPECT_EQ(identInText(c.text, c.name), replaceIdentInLine(c.text, c.name, "") != c.text) << c.text;
  }
}

TEST(CollectReserved, KeysRegistersAndStems) {
  const text::Lines lines = {
      "local t = {",
      "    key = value,",
      "}",
      "other = thing",
      "local u = {a = 1, b = c, d == e}",
      "r12 = r12x + _r3 + t.field + obj:method()",
      "function f(param) return \"str\" end -- comment",
  };
  const text::TextSet got = collectReserved(lines, "r");
  for (const char* want : {"value", "other", "thing", "c", "d", "e", "r12x", "_r3", "t", "u", "f", "param", "and",
                           "continue", "while"})
    EXPECT_TRUE(got.contains(want)) << want;
  for (const char* not_ : {"key", "a", "b", "r12", "field", "method", "str", "comment"})
    EXPECT_FALSE(got.contains(not_)) << not_;

  text::TextSet stemmed;
  collectReservedInto({"item = item2 + items + x", "nothing here", "t.item3 = 1"}, "r", "item", stemmed);
  EXPECT_EQ(stemmed, (text::TextSet{"item", "item2", "items"}));
}

TEST(CanPromoteDeadRegAssign, Cases) {
  struct Case {
    const char* what;
    text::Lines lines;
    std::size_t at;
    const char* rhs;
    bool want;
  };
  const Case cases[] = {
      {"value assigned, used, then replaced",
       {"local r4 = f()", "print(r4)", "r4 = g()", "print(r4)"}, 2, "g()", true},
      {"declared bare and not used before",
       {"local r4", "x = 1", "r4 = g()"}, 2, "g()", false},
      {"declared nil but used before",
       {"local r4 = nil", "print(r4)", "r4 = g()"}, 2, "g()", true},
      {"the value reads the old value",
       {"local r4 = f()", "print(r4)", "r4 = r4 + 1"}, 2, "r4 + 1", false},
      {"a continuation line reads it",
       {"local r4 = f()", "print(r4)", "r4 = g(", "    r4", ")"}, 2, "g(", false},
      {"a closure uses it",
       {"local r4 = f()", "local cb = function()", "    print(r4)", "end", "r4 = g()"}, 4, "g()", false},
      {"a one-line closure uses it",
       {"local r4 = f()", "h(function() return r4 end)", "r4 = g()"}, 2, "g()", false},
      {"a closure parameter shadows it",
       {"local r4 = f()", "print(r4)", "local cb = function(r4)", "    print(r4)", "end", "r4 = g()"}, 5, "g()",
       true},
      {"a local inside the closure shadows it",
       {"local r4 = f()", "print(r4)", "local cb = function()", "    local r4 = 1", "    print(r4)", "end",
        "r4 = g()"},
       6, "g()", true},
      {"a loop variable inside the closure shadows it",
       {"local r4 = f()", "print(r4)", "local cb = function()", "    for r4 = 1, 2 do", "        print(r4)",
        "    end", "end", "r4 = g()"},
       7, "g()", true},
      {"a loop variable shadows the body after a header over several lines",
       {"local r4 = f()", "print(r4)", "local cb = function()", "    for r4 = 1, #{", "        10,", "    } do",
        "        print(r4)", "    end", "end", "r4 = g()"},
       9, "g()", true},
      {"a later line of the loop's header reads the outer name",
       {"local r4 = f()", "print(r4)", "local cb = function()", "    for r4 = 1, #{", "        r4,", "    } do",
        "    end", "end", "r4 = g()"},
       8, "g()", false},
      {"a one-line local function's name is not a use",
       {"local function r4() return 1 end", "print(r4)", "r4 = g()"}, 2, "g()", true},
      {"a one-line local function that calls itself captures itself",
       {"local function r4() return r4() end", "print(r4)", "r4 = g()"}, 2, "g()", false},
      {"no declaration", {"print(r4)", "r4 = g()"}, 1, "g()", false},
      {"declaration in an outer block",
       {"local r4 = f()", "if x then", "    print(r4)", "    r4 = g()", "end"}, 3, "g()", false},
      {"a closure's local function value reads the outer name (not yet in scope)",
       {"local r4 = f()", "print(r4)", "local cb = function()", "    local r4 = function()", "        return r4",
        "    end", "    return r4()", "end", "r4 = g()"},
       8, "g()", false},
      {"a closure's local function by name reads itself",
       {"local r4 = f()", "print(r4)", "local cb = function()", "    local function r4()", "        return r4",
        "    end", "    return r4()", "end", "r4 = g()"},
       8, "g()", true},
      {"a gap marker does not end the walk back",
       {"    local r4 = f()", "    print(r4)", kGap, "    r4 = g()"}, 3, "g()", true},
  };
  for (const Case& c : cases) {
    const std::size_t n = text::indentOf(c.lines[c.at]);
    const text::LineDocument document(c.lines, "r");
    EXPECT_EQ(canPromoteDeadRegAssign(document, c.at, n, "r4", c.rhs, false), c.want) << c.what;
    PromotionIndex index(document);
    EXPECT_EQ(index.canPromote(c.at, n, "r4", c.rhs, false), c.want) << c.what << " (indexed)";
  }
  // The caller's own check of the value is trusted.
  const text::LineDocument reads(text::Lines{"local r4 = f()", "print(r4)", "r4 = r4 + 1"}, "r");
  EXPECT_TRUE(canPromoteDeadRegAssign(reads, 2, 0, "r4", "r4 + 1", true));
  EXPECT_FALSE(canPromoteDeadRegAssign(reads, 9, 0, "r4", "x", true));
}

TEST(CanPromoteDeadRegAssign, LocalBudget) {
  auto build = [](std::size_t locals, bool nested) {
    text::Lines lines;
    const std::string pad = nested ? "    " : "";
    if (nested) lines.push_back("local f = function()");
    for (std::size_t k = 0; k < locals; ++k) lines.push_back(pad + "local v" + std::to_string(k) + " = 1");
    lines.push_back(pad + "local r4 = f()");
    lines.push_back(pad + "print(r4)");
    lines.push_back(pad + "r4 = g()");
    if (nested) lines.push_back("end");
    return lines;
  };
  for (bool nested : {false, true}) {
    const std::size_t n = nested ? 4 : 0;
    const text::LineDocument room(build(188, nested), "r");  // 189 locals counted
    const std::size_t roomAt = room.size() - (nested ? 2 : 1);
    EXPECT_TRUE(canPromoteDeadRegAssign(room, roomAt, n, "r4", "g()", false)) << nested;
    EXPECT_TRUE(PromotionIndex(room).canPromote(roomAt, n, "r4", "g()", false)) << nested;
    const text::LineDocument full(build(189, nested), "r");  // 190 locals counted
    const std::size_t fullAt = full.size() - (nested ? 2 : 1);
    EXPECT_FALSE(canPromoteDeadRegAssign(full, fullAt, n, "r4", "g()", false)) << nested;
    EXPECT_FALSE(PromotionIndex(full).canPromote(fullAt, n, "r4", "g()", false)) << nested;
  }
  // Inside a function only its own body counts: the script's locals before
  // it do not, its locals after the assignment do.
  struct Spread {
    std::size_t outside, after;
    bool want;
  };
  for (const Spread& c : {Spread{300, 0, true}, Spread{0, 189, false}, Spread{0, 150, true}}) {
    text::Lines lines;
    for (std::size_t k = 0; k < c.outside; ++k) lines.push_back("local u" + std::to_string(k) + " = 1");
    lines.push_back("local f = function()");
    lines.push_back("    local r4 = f()");
    lines.push_back("    print(r4)");
    const std::size_t at = lines.size();
    lines.push_back("    r4 = g()");
    for (std::size_t k = 0; k < c.after; ++k) lines.push_back("    local w" + std::to_string(k) + " = r4");
    lines.push_back("end");
    const text::LineDocument document(std::move(lines), "r");
    EXPECT_EQ(canPromoteDeadRegAssign(document, at, 4, "r4", "g()", false), c.want) << c.outside << " " << c.after;
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::passes

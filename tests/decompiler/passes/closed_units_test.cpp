#include <gtest/gtest.h>

#include <string>

#include "decompiler/passes/closed_units.h"
#include "decompiler/passes/line_helpers.h"

namespace mordwyn::decompiler::passes {
namespace {

// The text of a function whose body the renaming of an enclosing function
// must reach only where it uses the outer names free.
const text::Lines kInner = {"function()", "    local r5 = 1", "    local count = r5", "    return r5 + r6 + count", "end"};

std::string placeholder(std::size_t indent, std::string_view rest) {
  return std::string(indent, ' ') + ClosedUnits::marker + std::string(rest);
}

TEST(ClosedUnits, PlaceholderNamesTheFreeUsesAndOpensWhereItStands) {
  ClosedUnits units;
  const text::Lines closed = units.close(kInner, "r");
  ASSERT_EQ(closed, (text::Lines{"function()", placeholder(4, "0 r6"), "end"}));

  // Placed one level deeper than it was written, inside an outer body.
  const text::Lines outer = {"function(r0)", "    local f = function()", "    " + closed[1], "    end",
                       "    return f() + r5 + r6", "end"};
  const text::Lines outerClosed = units.close(outer, "r");
  ASSERT_EQ(outerClosed, (text::Lines{"function(r0)", placeholder(4, "1 r5 r6"), "end"}));

  // The enclosing function renames both outer names on the placeholder.
  text::Lines placed = {"local x = function(r0)", outerClosed[1], "end"};
  placed[1] = replaceIdentInLine(replaceIdentInLine(placed[1], "r5", "a"), "r6", "b");
  EXPECT_EQ(units.open(placed), (text::Lines{"local x = function(r0)", "    local f = function()",
                                       "        local r5 = 1", "        local count = r5",
                                       "        return r5 + b + count", "    end", "    return f() + a + b",
                                       "end"}));
}

TEST(ClosedUnits, FactsOfNestedBodiesReachTheEnclosingUnit) {
  ClosedUnits units;
  const text::Lines inner = units.close({"function()", "    local r6 = r6", "    local r3", "    local r4", "end"}, "r");
  const text::Lines outer = units.close({"function()", "    local helper = function()", "    " + inner[1], "    end",
                                   "    local r2 = r9", "end"},
                                  "r");
  const std::optional<ClosedUnits::Placement> p = units.placement(outer[1]);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->names(), (std::vector<std::string_view>{"r6", "r9"}));
  // r6 is read and bound on one inner line: a line-wise rename would break it.
  EXPECT_TRUE(units.pins(outer[1], "r6"));
  EXPECT_FALSE(units.pins(outer[1], "r9"));
  const ClosedUnit& unit = *p->unit;
  text::TextSet words;
  EXPECT_TRUE(units.addOpenedWords(outer[1], "r", "", words));
  EXPECT_TRUE(words.contains("helper"));
  EXPECT_FALSE(words.contains("r2"));
  EXPECT_EQ(unit.localLines, 5u);
  EXPECT_EQ(unit.adjacentBareLocals, (std::vector<std::pair<std::string, std::string>>{{"r3", "r4"}}));

  // A nested body's words are the enclosing unit's, asked for with a stem.
  ClosedUnits nested;
  const text::Lines deep = nested.close({"function()", "    local count = 1", "    local other = count", "end"}, "r");
  const text::Lines around = nested.close({"function()", "    " + deep[1], "    local total = 2", "end"}, "r");
  text::TextSet stemmed;
  EXPECT_TRUE(nested.addOpenedWords(around[1], "r", "co", stemmed));
  EXPECT_EQ(stemmed, (text::TextSet{"count"}));
  EXPECT_FALSE(nested.addOpenedWords("    local total = 2", "r", "", stemmed));

  // Bare declarations of one LOADNIL line would merge: only then is the unit opened.
  EXPECT_EQ(openUnitsLoadNilGroupingReads(units, outer, {{"r3", 7}, {"r4", 8}}), outer);
  EXPECT_NE(openUnitsLoadNilGroupingReads(units, outer, {{"r3", 7}, {"r4", 7}}), outer);
}

// The placeholder's line without its indent.
std::string_view unindented(const std::string& line) { return std::string_view(line).substr(text::indentOf(line)); }

text::Lines shifted(const text::Lines& lines, std::ptrdiff_t by) {
  text::Lines out;
  for (const std::string& line : lines)
    out.push_back(by >= 0 ? std::string(static_cast<std::size_t>(by), ' ') + line : line.substr(static_cast<std::size_t>(-by)));
  return out;
}

TEST(ClosedUnits, NestedBodiesOpenWhereTheirPlaceholdersStandAtEveryDepth) {
  ClosedUnits units;
  const text::Lines inner =
      units.close({"function()", "    a(r1)", "    if r1 then", "        b(r1)", "    end", "end"}, "r");
  const text::Lines middle = units.close({"function()", "    if c then", "        local f = function()",
                                          "            " + std::string(unindented(inner[1])), "        end", "    end",
                                          "end"},
                                         "r");
  const text::Lines outer = units.close(
      {"function(r1)", "    local g = function()", "        " + std::string(unindented(middle[1])), "    end", "end"}, "r");
  // The header's parameter binds the uses inside.
  ASSERT_EQ(outer[1], placeholder(4, "2 a b c"));
  const text::Lines atFour = {"    local g = function()",
                              "        if c then",
                              "            local f = function()",
                              "                a(r1)",
                              "                if r1 then",
                              "                    b(r1)",
                              "                end",
                              "            end",
                              "        end",
                              "    end"};
  // Every body line holds four spaces at least, so a placeholder above
  // indent 4 moves the whole body up alike.
  for (const std::size_t indent : {0u, 2u, 4u, 9u, 16u}) {
    const text::Lines placed = {"x = 1", std::string(indent, ' ') + std::string(unindented(outer[1])), "y = 2"};
    text::Lines expected = {"x = 1"};
    for (std::string& line : shifted(atFour, static_cast<std::ptrdiff_t>(indent) - 4)) expected.push_back(std::move(line));
    expected.push_back("y = 2");
    EXPECT_EQ(units.open(placed), expected) << indent;
  }
  // Opening only the middle unit leaves the innermost placeholder moved with its line.
  const text::Lines partly = units.openWhere({std::string(12, ' ') + std::string(unindented(middle[1]))},
                                             [&](const ClosedUnit& u) { return &u == units.placement(middle[1])->unit; });
  EXPECT_EQ(partly, (text::Lines{"            if c then", "                local f = function()",
                                 "                    " + std::string(unindented(inner[1])), "                end",
                                 "            end"}));
}

TEST(ClosedUnits, ABodyPlacedAboveIndentFourKeepsWhatSpacesItsLinesHold) {
  // Built by hand: a line with fewer spaces than the body's indent, and a
  // placeholder at indent 2 inside a body that is itself placed deeper.
  ClosedUnits units;
  const text::Lines shallow = units.close({"function()", " x(r1)", "    y(r1)", "end"}, "r");
  const text::Lines holder = units.close({"function()", "  " + std::string(unindented(shallow[1])), "    z()", "end"}, "r");
  // Raised by two at the inner placeholder (x has one space to give), then
  // moved four deeper: not the sum of the two moves for x.
  EXPECT_EQ(units.open({std::string(8, ' ') + std::string(unindented(holder[1]))}),
            (text::Lines{"    x(r1)", "      y(r1)", "        z()"}));
  EXPECT_EQ(units.open({std::string(unindented(holder[1]))}), (text::Lines{"x(r1)", "y(r1)", "z()"}));
}

TEST(ClosedUnits, ANameChoiceReservesTheWordsOfTheOpenedBody) {
  ClosedUnits units;
  // The scan of uses reads the table key as a free use; opened, the line
  // reserves no such word.
  const text::Lines closed =
      units.close({"function()", "    local t = {", "        alive = true,", "    }", "    print(r6, t)", "end"}, "r");
  ASSERT_EQ(closed[1], placeholder(4, "0 alive print r6"));
  text::TextSet words;
  ASSERT_TRUE(units.addOpenedWords(closed[1], "r", "", words));
  EXPECT_TRUE(words.contains("t") && words.contains("print"));
  EXPECT_FALSE(words.contains("alive"));
  // A name the enclosing function gave a free use stands in the opened body.
  words.clear();
  ASSERT_TRUE(units.addOpenedWords(replaceIdentInLine(closed[1], "r6", "count"), "r", "c", words));
  EXPECT_EQ(words, (text::TextSet{"count"}));
  EXPECT_FALSE(units.addOpenedWords("    print(alive)", "r", "", words));
}

// The words asked one at a time for a renaming's lines are those gathered
// placeholder by placeholder: every unit a placeholder opens at any depth,
// a nested placeholder's names read as its enclosing body's words (a table
// key there among them), and the names the outer placeholders give.
TEST(ClosedUnits, OpenedWordsAskedOneAtATimeAreTheGatheredOnes) {
  ClosedUnits units;
  const text::Lines deep = units.close({"function()", "    local t = {", "        alive = true,", "    }",
                                        "    print(r6, t, deepWord)", "end"},
                                       "r");
  const text::Lines middle = units.close(
      {"function()", "    local middleWord = 1", "    " + deep[1], "    return r7 + middleWord", "end"}, "r");
  const text::Lines sibling = units.close({"function()", "    return siblingWord(r8)", "end"}, "r");
  const text::Lines lines = {"local function f(r0)",
                             "    local a = function()",
                             replaceIdentInLine(replaceIdentInLine("    " + middle[1], "r6", "count"), "r7", "total"),
                             "    end",
                             "    local b = function()",
                             "    " + sibling[1],
                             "    end",
                             "    return outerWord",
                             "end"};
  text::TextSet gathered;
  for (const std::string& line : lines) units.addOpenedWords(line, "r", "", gathered);
  const ClosedUnits::OpenedWords asked(units, lines, "r");
  for (const char* word : {"t", "print", "deepWord", "alive", "middleWord", "siblingWord", "count", "total", "outerWord",
                           "r6", "r8", "f", "absent"})
    EXPECT_EQ(asked.contains(word), gathered.contains(word)) << word;
  EXPECT_TRUE(asked.contains("deepWord") && asked.contains("siblingWord") && asked.contains("count"));
  EXPECT_FALSE(asked.contains("outerWord") || asked.contains("r8"));
  EXPECT_FALSE(ClosedUnits::OpenedWords().contains("t"));
}

TEST(ClosedUnits, OpenWhereOpensOnlyTheUnitsTheTestPicks) {
  ClosedUnits units;
  const text::Lines a = units.close({"function()", "    print(r1)", "end"}, "r");
  const text::Lines b = units.close({"function()", "    print(r2)", "end"}, "r");
  const text::Lines lines = {"f(function()", a[1], "end, function()", b[1], "end)"};
  const text::Lines opened = units.openWhere(lines, [](const ClosedUnit& u) { return u.names.back() == "r2"; });
  EXPECT_EQ(opened, (text::Lines{"f(function()", a[1], "end, function()", "    print(r2)", "end)"}));
}

TEST(ClosedUnits, TextsWithoutABodyOrNotEndingAFunctionStayAsTheyAre) {
  const std::string tag = text::makeExactLineTag(4);
  const text::Lines unchanged[] = {
      {"function()", "end"},
      {"function()", "    print(1)", "end)"},
      {"function()", "    print(1)", "", "    print(2)", "end"},
      {"function()", tag, "end"},
  };
  ClosedUnits units;
  for (const text::Lines& text : unchanged) EXPECT_EQ(units.close(text, "r"), text);
  EXPECT_TRUE(units.empty());
  // A closing tag stays with "end".
  const text::Lines closed = units.close({"function()", "    print(1)", tag, "end"}, "r");
  EXPECT_EQ(closed, (text::Lines{"function()", placeholder(4, "0 print"), tag, "end"}));
}

TEST(ClosedUnits, MalformedPlaceholdersAreOrdinaryLines) {
  ClosedUnits units;
  const text::Lines closed = units.close({"function()", "    print(r1)", "end"}, "r");
  const text::Lines malformed = {placeholder(4, "1 r1"), placeholder(4, ""), placeholder(4, "0r1"),
                           placeholder(4, "0  r1"), placeholder(4, "99999999999999999999999 r1")};
  for (const std::string& line : malformed) EXPECT_FALSE(units.placement(line).has_value()) << line;
  EXPECT_EQ(units.open(malformed), malformed);
  // A placeholder with fewer names than its unit has opens without renames.
  ASSERT_EQ(closed[1], placeholder(4, "0 print r1"));
  EXPECT_EQ(units.open({placeholder(8, "0 a")}), (text::Lines{"        print(r1)"}));
}

}  // namespace
}  // namespace mordwyn::decompiler::passes

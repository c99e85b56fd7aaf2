#include "decompiler/text/line_document.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "decompiler/text/header_extent.h"
#include "support/line_markers.h"

namespace mordwyn::decompiler::text {
namespace {

using testing::kGap;
using testing::tag;
constexpr std::size_t none = LineDocument::none;

// One function with a loop, a comment, a gap marker and white space: which
// lines hold statements, the header each sits under and the walk up.
TEST(LineDocument, ParentsAndTheWalkUpSkipLinesWithoutStatements) {
  const Lines lines = {
      "local t = {}",              // 0
      "function f(a)",             // 1
      "    -- note",               // 2
      "    for i = 1, 3 do",       // 3
      "",                          // 4
      "        print(i)",          // 5
      std::string("    ") + kGap,  // 6
      "\t",                        // 7
      "    end",                   // 8
      "end",                       // 9
  };
  const LineDocument doc(lines);
  ASSERT_EQ(doc.size(), lines.size());
  struct Case {
    std::size_t line, indent, parent;
    bool blank, passedOver;
  };
  const Case cases[] = {
      {0, 0, none, false, false}, {1, 0, none, false, false}, {2, 4, none, false, true},
      {3, 4, 1, false, false},    {4, 0, none, true, true},   {5, 8, 3, false, false},
      {6, 4, none, true, true},   {7, 0, none, true, true},   {8, 4, 1, false, false},
      {9, 0, none, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(doc.indent(c.line), c.indent) << c.line;
    EXPECT_EQ(doc.parent(c.line), c.parent) << c.line;
    EXPECT_EQ(doc.blank(c.line), c.blank) << c.line;
    EXPECT_EQ(doc.passedOver(c.line), c.passedOver) << c.line;
  }
  EXPECT_EQ(doc.previousLineWithin(8, 4), 3u);  // past the deeper body to its header
  EXPECT_EQ(doc.previousLineWithin(5, 3), 1u);
  EXPECT_EQ(doc.previousLineWithin(3, 0), 1u);
  EXPECT_EQ(doc.previousLineWithin(0, 8), none);
  // The loop body ends at "end"; the function body at the last line.
  EXPECT_EQ(doc.blockEnd(5, 8), 8u);
  EXPECT_EQ(doc.blockEnd(3, 4), 9u);
}

TEST(LineDocument, HeaderFirstLineFindsTheStartOfAHeaderOverSeveralLines) {
  const Lines lines = {
      "for _, v in ipairs({",  // 0
      "    1,",                // 1
      "    2,",                // 2
      "}) do",                 // 3
      "    print(v)",          // 4
      "end",                   // 5
      "while x do",            // 6
      "end",                   // 7
  };
  const LineDocument doc(lines);
  EXPECT_EQ(doc.headerFirstLine(3), 0u);
  EXPECT_EQ(doc.headerFirstLine(6), 6u);
  EXPECT_EQ(doc.headerFirstLine(4), 4u);
}

// Where a header over several lines ends, asked of the document and of the
// scan that emission runs without one: both follow the one rule. The
// document's answer follows edits of the header's lines.
TEST(LineDocument, HeaderLastLineOfHeadersOverSeveralLines) {
  struct Case {
    Lines lines;
    std::size_t i, n, want;
  };
  const Case cases[] = {
      {{"for i = 1, 3 do", "    print(i)", "end"}, 0, 0, 0},
      // A table constructor in the range: the header ends at "} do".
      {{"    for r2 = 1, #{", "        10,", "", "        20,", "    } do", "        print(r2)", "    end"}, 0, 4, 4},
      // A function literal whose body holds a loop of its own.
      {{"for k in f(function()", "    for j = 1, 2 do", "    end", "end) do", "    print(k)", "end"}, 0, 0, 3},
      // Several multi-line pieces, and an if header.
      {{"for a in f({", "    1,", "}, {", "    2,", "}) do", "end"}, 0, 0, 4},
      {{"if x == #{", "    1,", "} then", "    y()", "end"}, 0, 0, 2},
      // A comment or a string after the keyword.
      {{"for i = 1, #{", "    1,", "} do -- count", "end"}, 0, 0, 2},
      {{"for i = 1, 2 do print(\" do\") end", "x()"}, 0, 0, 0},
      // One-line loops and loops without a body give the line itself.
      {{"for i = 1, 2 do print(i) end", "    x()", "}"}, 0, 0, 0},
      {{"for i = 1, 2 do print(i) end", "end"}, 0, 0, 0},
      {{"while f({", "    1,", "})", "x()"}, 0, 0, 0},
      {{"for i = 1, #{"}, 0, 0, 0},
      // Markers and blank lines at the header's indent are passed over.
      {{"    for i = 1, #{", "        1,", "    " + kGap, "    " + tag(3), "", "    } do", "    end"}, 0, 4, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LineDocument(c.lines).headerLastLine(c.i), c.want) << ::testing::PrintToString(c.lines);
    EXPECT_EQ(detail::scannedHeaderLastLine(c.lines, c.i, c.n), c.want) << ::testing::PrintToString(c.lines);
  }

  LineDocument doc(Lines{"for k in f(function()", "    g()", "end) do", "    print(k)", "end"});
  EXPECT_EQ(doc.headerLastLine(0), 2u);
  doc.setLine(2, "end)");  // the same layout, but no body opens
  EXPECT_EQ(doc.headerLastLine(0), 0u);
  doc.setLine(2, "end) do");
  doc.replaceLines(1, 1, {"    local t = {", "    }"});
  EXPECT_EQ(doc.headerLastLine(0), 4u);
  EXPECT_EQ(doc.headerLastLine(doc.size()), doc.size());
}

// The other way, case by case.
TEST(LineDocument, HeaderFirstLineBackFromTheLineThatOpensTheBody) {
  struct Case {
    Lines lines;
    std::size_t h, want;
  };
  const Case cases[] = {
      {{"    for r2 = 1, #{", "        10,", "", "        20,", "    } do", "        print(r2)"}, 4, 0},
      {{"for k in f(function()", "    for j = 1, 2 do", "    end", "end) do"}, 3, 0},
      {{"for a in f({", "    1,", "}, {", "    2,", "}) do"}, 4, 0},
      {{"if x == #{", "    1,", "} then"}, 2, 0},
      // Lines that open no body, or close without a header before them, stay.
      {{"for i = 1, 2 do"}, 0, 0},
      {{"t = {", "    1,", "}"}, 2, 2},
      {{"    } do"}, 0, 0},
      {{"print(1)", "    } do"}, 1, 1},
      {{"x()"}, 3, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(LineDocument(c.lines).headerFirstLine(c.h), c.want) << ::testing::PrintToString(c.lines);
}

// The condition of an "until" over several lines still belongs to the body.
TEST(LineDocument, ARepeatBodyEndsAfterItsWholeUntilCondition) {
  const Lines lines = {
      "repeat",          // 0
      "    local x = f()",  // 1
      "until g(",        // 2
      "    x",           // 3
      ")",               // 4
      "print(1)",        // 5
  };
  const LineDocument doc(lines);
  EXPECT_EQ(doc.blockEnd(1, 4), 5u);
  EXPECT_EQ(doc.blockEnd(0, 0), lines.size());
}

TEST(LineDocument, BlockEndsAndUntil) {
  const Lines repeatBody = {"repeat", "    a()", kGap, "    b()", "until c", "d()"};
  EXPECT_EQ(LineDocument(repeatBody).blockEnd(0, 4), 5u);
  // The condition's later lines still see the body's locals.
  const Lines untilOverLines = {"repeat", "    local q = f()", "until false", "    or q > 1", "    or g(function()",
                                "        return q", "    end)", "d()"};
  EXPECT_EQ(LineDocument(untilOverLines).blockEnd(1, 4), 7u);
  // Where the body's own lines stop, before the condition is counted in.
  EXPECT_EQ(LineDocument(untilOverLines).firstLineBelow(1, 4), 2u);
  EXPECT_EQ(LineDocument(repeatBody).firstLineBelow(1, 4), 4u);
  const Lines ifBody = {"if x then", "    a()", "", "        b()", "end", "c()"};
  EXPECT_EQ(LineDocument(ifBody).blockEnd(0, 4), 4u);
  EXPECT_EQ(LineDocument(ifBody).blockEnd(0, 0), ifBody.size());
  EXPECT_EQ(LineDocument(ifBody).blockEnd(0, -4), ifBody.size());
  const Lines open = {"if x then", "    a()"};
  EXPECT_EQ(LineDocument(open).blockEnd(0, 4), open.size());
  EXPECT_EQ(LineDocument(open).blockEnd(5, 4), open.size());
  EXPECT_EQ(LineDocument(open).firstLineBelow(1, 4), open.size());
}

// What each line holds, read once: one case per statement kind, with the
// lines that open a function body.
TEST(LineDocument, StatementKindsAndFunctionHeaders) {
  struct Case {
    std::string line;
    StatementKind kind;
    bool functionHeader;
  };
  const Case cases[] = {
      {"", StatementKind::blank, false},
      {"    ", StatementKind::blank, false},
      {std::string("    ") + kGap, StatementKind::blank, false},
      {"-- note", StatementKind::comment, false},
      {"local x = 1", StatementKind::local, false},
      {"@native local function f(a)", StatementKind::localFunction, true},
      {"local f = function(a)", StatementKind::local, true},
      {"function M.run(self)", StatementKind::function, true},
      {"for i = 1, 3 do", StatementKind::forHeader, false},
      {"while x do", StatementKind::whileHeader, false},
      {"if x then", StatementKind::ifHeader, false},
      {"elseif y then", StatementKind::elseIf, false},
      {"else", StatementKind::elseLine, false},
      {"repeat", StatementKind::repeatLine, false},
      {"until done", StatementKind::untilLine, false},
      {"do", StatementKind::doLine, false},
      {"end", StatementKind::endLine, false},
      {"end)", StatementKind::endLine, false},
      {"endless()", StatementKind::other, false},
      {"}) do", StatementKind::closeBracket, false},
      {"return x", StatementKind::returnLine, false},
      {"t.x = f(function() end)", StatementKind::assignment, true},
      {"print(x)", StatementKind::other, false},
      {"callfunction(x)", StatementKind::other, false},
      {"print(\"function(x)\")", StatementKind::other, false},
  };
  Lines lines;
  for (const Case& c : cases) lines.push_back("    " + c.line);
  const LineDocument doc(lines);
  for (std::size_t li = 0; li < lines.size(); ++li) {
    EXPECT_EQ(doc.kind(li), cases[li].kind) << lines[li];
    EXPECT_EQ(doc.functionHeader(li), cases[li].functionHeader) << lines[li];
  }
}

// A statement owns its deeper continuation lines and its closing lines at
// its own indent; an empty line does not end it.
TEST(LineDocument, StatementEndsAndFunctionHeadersByPosition) {
  const Lines lines = {
      "local t = {",          // 0
      "    1,",               // 1
      "",                     // 2
      "}",                    // 3
      "f(function()",         // 4
      "    return 1",         // 5
      "end)",                 // 6
      "print(t)",             // 7
  };
  const LineDocument doc(lines);
  EXPECT_EQ(doc.statementEnd(0, 0), 4u);
  EXPECT_EQ(doc.statementEnd(4, 0), 7u);
  EXPECT_EQ(doc.statementEnd(7, 0), lines.size());
  EXPECT_FALSE(doc.anyFunctionHeader(0, 4));
  EXPECT_TRUE(doc.anyFunctionHeader(0, 5));
  EXPECT_EQ(doc.lastFunctionHeaderBelow(6, 4), 4u);
  EXPECT_EQ(doc.lastFunctionHeaderBelow(4, 4), LineDocument::none);
}

// The extents of statements over continuation lines, case by case.
TEST(LineDocument, StatementEndsOverMultiLineStatements) {
  struct Case {
    Lines lines;
    std::size_t i, n, want;
  };
  const Case cases[] = {
      // A table constructor over four lines with a blank line inside.
      {{"t = {", "    a = 1,", "", "    b = 2,", "}", "print(t)"}, 0, 0, 5},
      {{"t = {", "    a = 1,", "}"}, 0, 0, 3},
      // A closure argument closed by "end)" at the statement's own depth.
      {{"    f(function()", "        g()", "    end)", "    h()"}, 0, 4, 3},
      // "ends" is not a closing word; a shallower line ends the statement.
      {{"    x = 1", "    ends()"}, 0, 4, 1},
      {{"        x = {", "        }", "    end"}, 0, 8, 2},
      // If chains: else lines start with no closing word and end the statement.
      {{"if a then", "    b()", "else", "    c()", "end"}, 0, 0, 2},
      // A line of blanks is not empty and counts by its indentation.
      {{"    x = {", "  ", "    }"}, 0, 4, 1},
      {{"x()"}, 0, 0, 1},
      {{"x()", "", ""}, 0, 0, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(LineDocument(c.lines).statementEnd(c.i, c.n), c.want) << ::testing::PrintToString(c.lines);
}

// Edits keep every fact current: a rename leaves the layout and is in the
// journal (a line listed under a new word moves the words revision only);
// a line that changes its indent or becomes a header moves the layout
// revision; replacing lines rebuilds.
TEST(LineDocument, EditsKeepTheFactsAndTheJournal) {
  LineDocument doc(Lines{"local r1 = f()", "if r1 then", "    print(r1)", "end", "print(r2)"}, "r");
  EXPECT_EQ(doc.words().linesOf("r1").size(), 3u);
  EXPECT_EQ(doc.words().linesOf("r2").size(), 1u);
  EXPECT_TRUE(doc.words().linesOf("print").empty());  // only generated names are listed

  DocumentCursor cursor(doc);
  const std::uint64_t layout = doc.layoutRevision();
  doc.setLine(0, "local part = f()");
  doc.setLine(2, "    print(part)");
  EXPECT_EQ(doc.layoutRevision(), layout);
  std::vector<std::size_t> seen;
  EXPECT_TRUE(cursor.follow(doc, [&](std::size_t li) { seen.push_back(li); }));
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(doc.blockEnd(1, 4), 3u);

  // The word index only grows: a line that gains a name is listed, which
  // moves the words revision and leaves the layout.
  const std::uint64_t words = doc.wordsRevision();
  doc.setLine(4, "print(r2, r7)");
  EXPECT_EQ(doc.words().linesOf("r7").size(), 1u);
  EXPECT_NE(doc.wordsRevision(), words);
  EXPECT_EQ(doc.layoutRevision(), layout);
  seen.clear();
  EXPECT_TRUE(cursor.follow(doc, [&](std::size_t li) { seen.push_back(li); }));
  EXPECT_EQ(seen, (std::vector<std::size_t>{4}));
  const std::uint64_t grown = doc.wordsRevision();
  doc.setLine(4, "print(r7, r2)");  // no list grows
  doc.setLine(4, "print(r2, r7)");
  EXPECT_EQ(doc.wordsRevision(), grown);

  doc.setLine(1, "    if r1 then");  // an indent moves
  EXPECT_NE(doc.layoutRevision(), layout);
  EXPECT_FALSE(cursor.follow(doc, [](std::size_t) {}));
  doc.setLine(1, "if r1 then");

  doc.setLine(2, "print(part)");  // out of its block
  EXPECT_EQ(doc.blockEnd(1, 4), 2u);
  EXPECT_EQ(doc.parent(2), LineDocument::none);

  doc.replaceLines(1, 4, {"print(part)"});
  EXPECT_EQ(doc.lines(), (Lines{"local part = f()", "print(part)", "print(r2, r7)"}));
  EXPECT_EQ(doc.kind(1), StatementKind::other);
  EXPECT_EQ(doc.words().linesOf("r2").front(), 2u);
  EXPECT_EQ(doc.take().size(), 3u);
  EXPECT_EQ(doc.size(), 0u);
}

// The nearest declaration of a name at one indent: locals with their
// annotations cut, local functions only when asked for, and the index
// following renames and lines that change their indent.
TEST(LineDocument, DeclarationIndexFindsTheNearestDeclarationAtAnIndent) {
  LineDocument doc(Lines{
      "local x: number = 1",        // 0
      "local function f()",         // 1
      "    local x, y = 2, 3",      // 2
      "end",                        // 3
      "@native local function g()", // 4
      "end",                        // 5
      "local f",                    // 6
      "-- local z",                 // 7
  });
  const LocalDeclarations& locals = doc.locals();
  constexpr std::size_t no = LocalDeclarations::none;
  struct Case {
    const char* name;
    std::size_t n, from, before;
    bool functions;
    std::size_t want;
  };
  const Case cases[] = {
      {"x", 0, 0, 8, false, 0}, {"x", 4, 0, 8, false, 2}, {"x", 4, 3, 8, false, no}, {"y", 4, 0, 2, false, no},
      {"f", 0, 0, 6, false, no}, {"f", 0, 0, 6, true, 1}, {"f", 0, 0, 8, false, 6}, {"g", 0, 0, 8, true, 4},
      {"z", 0, 0, 8, false, no}, {"number", 0, 0, 8, false, no},
  };
  for (const Case& c : cases)
    EXPECT_EQ(locals.lastAt(c.name, c.n, c.from, c.before, c.functions), c.want) << c.name << " at " << c.n;
  // The first declaration in the range, the same way.
  const Case firstCases[] = {
      {"f", 0, 0, 8, true, 1}, {"f", 0, 0, 8, false, 6}, {"f", 0, 2, 8, true, 6}, {"f", 0, 0, 1, true, no},
      {"x", 4, 0, 8, false, 2}, {"x", 0, 1, 8, false, no}, {"g", 0, 0, 8, false, no}, {"g", 0, 0, 8, true, 4},
  };
  for (const Case& c : firstCases)
    EXPECT_EQ(locals.firstAt(c.name, c.n, c.from, c.before, c.functions), c.want) << c.name << " at " << c.n;
  // The names of a prefix declared at an indent in a range, local functions
  // included, in byte order.
  const auto starting = [&](std::string_view base, std::size_t n, std::size_t from, std::size_t before) {
    std::string out;
    locals.forEachStartingWith(base, n, from, before, [&](std::string_view name) { out.append(name).append(" "); });
    return out;
  };
  EXPECT_EQ(starting("", 0, 0, 8), "f g x ");
  EXPECT_EQ(starting("", 0, 1, 6), "f g ");
  EXPECT_EQ(starting("", 4, 0, 8), "x y ");
  EXPECT_EQ(starting("x", 4, 0, 8), "x ");
  EXPECT_EQ(starting("", 4, 3, 8), "");
  EXPECT_EQ(starting("", 0, 5, 5), "");
  doc.setLine(2, "    local w = 2");
  EXPECT_EQ(doc.locals().lastAt("x", 4, 0, 8, false), no);
  EXPECT_EQ(doc.locals().lastAt("w", 4, 0, 8, false), 2u);
  doc.setLine(2, "local w = 2");  // out of the function: a layout change
  EXPECT_EQ(doc.locals().lastAt("w", 4, 0, 8, false), no);
  EXPECT_EQ(doc.locals().lastAt("w", 0, 0, 8, false), 2u);
}

// The declaration index, entry by entry (a name may keep an empty list).
void expectSameDeclarations(const LineDocument& doc, const LineDocument& fresh, const std::string& what) {
  const auto entries = [](const LocalDeclarations& index) {
    std::vector<std::tuple<std::string, std::size_t, std::size_t, bool>> out;
    for (auto it = index.firstStartingWith(""); it != index.end(); ++it)
      for (const LocalDeclarations::Entry& e : it->second) out.emplace_back(it->first, e.indent, e.line, e.function);
    return out;
  };
  EXPECT_EQ(entries(doc.locals()), entries(fresh.locals())) << what;
}

// Every fact of a document, as a fresh document of the same lines gives it.
void expectSameFacts(const LineDocument& doc, const std::string& what) {
  const LineDocument fresh(doc.lines(), doc.prefix());
  ASSERT_EQ(doc.size(), fresh.size()) << what;
  for (std::size_t li = 0; li < doc.size(); ++li) {
    const std::string at = what + " line " + std::to_string(li);
    EXPECT_EQ(doc.indent(li), fresh.indent(li)) << at;
    EXPECT_EQ(doc.trimmed(li), fresh.trimmed(li)) << at;
    EXPECT_EQ(doc.blank(li), fresh.blank(li)) << at;
    EXPECT_EQ(doc.passedOver(li), fresh.passedOver(li)) << at;
    EXPECT_EQ(doc.kind(li), fresh.kind(li)) << at;
    EXPECT_EQ(doc.functionHeader(li), fresh.functionHeader(li)) << at;
    EXPECT_EQ(doc.parent(li), fresh.parent(li)) << at;
    EXPECT_EQ(doc.headerLastLine(li), fresh.headerLastLine(li)) << at;
    EXPECT_EQ(doc.headerFirstLine(li), fresh.headerFirstLine(li)) << at;
    for (const std::ptrdiff_t n : {0, 4, 8}) {
      EXPECT_EQ(doc.blockEnd(li, n), fresh.blockEnd(li, n)) << at << " indent " << n;
      EXPECT_EQ(doc.statementEnd(li, static_cast<std::size_t>(n)), fresh.statementEnd(li, static_cast<std::size_t>(n)))
          << at << " indent " << n;
      EXPECT_EQ(doc.lastFunctionHeaderBelow(li, static_cast<std::size_t>(n)),
                fresh.lastFunctionHeaderBelow(li, static_cast<std::size_t>(n)))
          << at << " indent " << n;
    }
  }
  for (const auto& [word, lines] : fresh.words().all()) {
    const std::span<const std::size_t> listed = doc.words().linesOf(word);
    EXPECT_EQ(std::vector<std::size_t>(listed.begin(), listed.end()), lines) << what << " word " << word;
  }
  expectSameDeclarations(doc, fresh, what);
}

// Lines taken out and put in many at a time keep every fact and the word
// lists as a document built anew from the result has them, and move the
// layout revision (readers rebuild).
TEST(LineDocument, BatchRemovalsAndInsertionsKeepTheFacts) {
  const Lines pool = {
      "local r1 = f()",  "if r1 then",        "    print(r1, r2)", "end",   "",
      "for i = 1, r3 do", "    r2 = r2 + i",  "end",               "repeat", "    r4 = g()",
      "until r4",        "local function h(a)", "    return a",    "end",   std::string(kGap),
      "t = {",           "    r5,",          "}",                 "-- note", "while r5 do",
      "    break",       "end",  "local a, b: T = 1, 2",  "    local function r6()",  "@native local function g()",
      "    local r2",
  };
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    Lines lines;
    const std::size_t n = 1 + random() % 24;
    for (std::size_t i = 0; i < n; ++i) lines.push_back(pool[random() % pool.size()]);
    LineDocument doc(lines, "r");
    // Some rounds renumber built indexes, the others build them afterwards.
    if (round % 2 == 0) {
      (void)doc.words();
      (void)doc.locals();
    }
    std::vector<bool> drop(n, false);
    for (std::size_t i = 0; i < n; ++i) drop[i] = random() % 3 == 0;
    const std::uint64_t layout = doc.layoutRevision();
    doc.removeLines(drop);
    Lines kept;
    for (std::size_t i = 0; i < n; ++i)
      if (!drop[i]) kept.push_back(lines[i]);
    ASSERT_EQ(doc.lines(), kept);
    if (kept.size() != n) {
      EXPECT_NE(doc.layoutRevision(), layout);
    }
    expectSameFacts(doc, "round " + std::to_string(round) + " after removal");

    std::vector<std::pair<std::size_t, std::string>> inserts;
    for (std::size_t at = 0; at <= doc.size(); ++at)
      while (random() % 4 == 0) inserts.emplace_back(at, pool[random() % pool.size()]);
    Lines expected;
    std::size_t next = 0;
    for (std::size_t at = 0; at <= kept.size(); ++at) {
      for (; next < inserts.size() && inserts[next].first == at; ++next) expected.push_back(inserts[next].second);
      if (at < kept.size()) expected.push_back(kept[at]);
    }
    doc.insertLines(inserts);
    ASSERT_EQ(doc.lines(), expected);
    expectSameFacts(doc, "round " + std::to_string(round) + " after insertion");

    std::vector<std::pair<std::size_t, std::string>> texts;
    for (std::size_t li = 0; li < doc.size(); ++li)
      if (random() % 3 == 0) texts.emplace_back(li, pool[random() % pool.size()]);
    for (const auto& [li, text] : texts) expected[li] = text;
    DocumentCursor cursor(doc);
    doc.setLines(texts);
    ASSERT_EQ(doc.lines(), expected);
    // A rename leaves lines listed under words they lost: the words are a
    // superset, the declarations exact.
    const LineDocument fresh(doc.lines(), "r");
    expectSameDeclarations(doc, fresh, "round " + std::to_string(round) + " after rewrites");
    for (std::size_t li = 0; li < doc.size(); ++li) {
      EXPECT_EQ(doc.parent(li), fresh.parent(li)) << round << " line " << li;
      EXPECT_EQ(doc.blockEnd(li, 4), fresh.blockEnd(li, 4)) << round << " line " << li;
      for (const auto& [word, listed] : fresh.words().all()) {
        for (const std::size_t x : listed) {
          EXPECT_FALSE(doc.words().linesOf(word, x, x + 1).empty()) << word;
        }
      }
    }

    // Inserting and dropping in one step, positions in the lines before it
    // (on a document of those lines, whose word lists are exact).
    LineDocument again(expected, "r");
    if (round % 2 == 0) {
      (void)again.words();
      (void)again.locals();
    }
    std::vector<bool> gone(again.size(), false);
    for (std::size_t i = 0; i < gone.size(); ++i) gone[i] = random() % 3 == 0;
    std::vector<std::pair<std::size_t, std::string>> both;
    for (std::size_t at = 0; at <= again.size(); ++at)
      while (random() % 4 == 0) both.emplace_back(at, pool[random() % pool.size()]);
    Lines after;
    next = 0;
    for (std::size_t at = 0; at <= expected.size(); ++at) {
      for (; next < both.size() && both[next].first == at; ++next) after.push_back(both[next].second);
      if (at < expected.size() && !gone[at]) after.push_back(expected[at]);
    }
    again.insertLines(both, gone);
    ASSERT_EQ(again.lines(), after);
    expectSameFacts(again, "round " + std::to_string(round) + " after insertion with removal");
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::text

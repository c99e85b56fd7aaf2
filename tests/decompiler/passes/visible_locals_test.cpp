/*
 * Asks VisibleLocals which names are in scope at a given line and indent, for locals, parameters
 * and loop variables. Each test writes out a small script with its line numbers, counted from 0,
 * and queries one index by those numbers in no particular order. The last test edits the document
 * between queries and expects the same index object to keep up.
 */
#include <gtest/gtest.h>

#include <functional>

#include "decompiler/passes/visible_locals.h"
#include "support/pass_text.h"

namespace mordwyn::decompiler::passes {
namespace {

using testing::splitLines;

// The indent is part of the question and need not match the line's own: a query may name an "end"
// at indent 0 and ask with indent 4, as from inside the body.
struct VisibleCase {
  std::size_t line;
  std::size_t indent;
  const char* name;
  bool want;
};

void expectVisible(VisibleLocals& visible, std::initializer_list<VisibleCase> cases, const char* what) {
  for (const VisibleCase& c : cases)
    EXPECT_EQ(visible.isDeclared(c.line, c.indent, c.name), c.want) << what << ": line " << c.line << " " << c.name;
}

TEST(VisibleLocals, LocalsParametersAndLoopVariables) {
  const text::LineDocument document(splitLines(
      "local count = 1\n"            // 0
      "function f(hp, r1)\n"         // 1
      "    for i, v in pairs(t) do\n"  // 2
      "        print(i)\n"           // 3
      "    end\n"                    // 4
      "    do\n"                     // 5
      "        local inner = 1\n"    // 6
      "    end\n"                    // 7
      "    print(x)\n"               // 8
      "end\n"                        // 9
      "print(y)\n"));                // 10
  VisibleLocals visible(document);
  expectVisible(visible,
                {
                    {8, 4, "count", true}, {8, 4, "hp", true},    {8, 4, "inner", false}, {3, 8, "v", true},
                    {3, 8, "i", true},     {8, 4, "v", false},    {10, 0, "hp", false},   {10, 0, "count", true},
                    {0, 0, "count", false}, {8, 4, "game", false},
                },
                "plain");
}

// Loops whose header spans lines bind on the header's first line, and only
// in the body.
TEST(VisibleLocals, HeadersOverSeveralLines) {
  const text::LineDocument document(splitLines(
      "for i = 1, #{\n"            // 0
      "    x,\n"                   // 1
      "} do\n"                     // 2
      "    print(i)\n"             // 3
      "end\n"                      // 4
      "for k in f(function()\n"    // 5
      "    return k\n"             // 6
      "end) do\n"                  // 7
      "    print(k)\n"             // 8
      "end\n"                      // 9
      "for j in f(function()\n"    // 10
      "    local w = 1\n"          // 11
      "    return w\n"             // 12
      "end) do\n"                  // 13
      "    print(w)\n"             // 14
      "end\n"));                   // 15
  VisibleLocals visible(document);
  // A local of a function literal in the header is none of the body's.
  expectVisible(visible,
                {
                    {3, 4, "i", true}, {1, 4, "i", false}, {8, 4, "k", true}, {6, 4, "k", false}, {8, 4, "i", false},
                    {14, 4, "j", true}, {14, 4, "w", false}, {12, 4, "w", true},
                },
                "spread");
}

// Gap markers and comments hold no statement, so they enclose nothing,
// whatever their indent.
TEST(VisibleLocals, MarkersAndCommentsEncloseNothing) {
  text::Lines lines = splitLines(
      "function f(hp)\n"    // 0
      "-- note\n"           // 1
      "\n"                  // 2: gap marker
      "    print(hp)\n"     // 3
      "end\n");             // 4
  lines[2] = std::string(text::lineGapSentinel);
  const text::LineDocument document(std::move(lines));
  VisibleLocals visible(document);
  expectVisible(visible, {{3, 4, "hp", true}, {4, 0, "hp", false}}, "markers");
}

// Answers follow the document's edits: a line edited in place is read
// again, and lines that come or go rebuild the index.
TEST(VisibleLocals, FollowsEdits) {
  text::LineDocument document(splitLines(
      "local count = 1\n"       // 0
      "function f(hp)\n"        // 1
      "    print(hp)\n"         // 2
      "end\n"                   // 3
      "print(count)\n"));       // 4
  VisibleLocals visible(document);
  // These queries come before any edit, so an index that kept its first reading would give wrong
  // answers below.
  expectVisible(visible, {{4, 0, "count", true}, {2, 4, "hp", true}}, "before");

  struct EditCase {
    const char* what;
    std::function<void(text::LineDocument&)> edit;
    std::initializer_list<VisibleCase> cases;
  };
  const EditCase edits[] = {
      {"renamed declaration", [](text::LineDocument& d) { d.setLine(0, "local total = 1"); },
       {{4, 0, "count", false}, {4, 0, "total", true}}},
      {"new declaration", [](text::LineDocument& d) { d.setLine(2, "    local seen = hp"); },
       {{3, 4, "seen", true}, {4, 0, "seen", false}, {3, 4, "hp", true}}},
      {"renamed parameter", [](text::LineDocument& d) { d.setLine(1, "function f(mp)"); },
       {{3, 4, "hp", false}, {3, 4, "mp", true}}},
      {"line inserted above", [](text::LineDocument& d) { d.replaceLines(0, 0, {"local early = 0"}); },
       {{5, 0, "early", true}, {5, 0, "total", true}, {4, 4, "seen", true}, {3, 4, "seen", false}}},
      {"declaration moved into a block", [](text::LineDocument& d) { d.setLine(1, "    local total = 1"); },
       {{5, 0, "total", false}, {5, 0, "early", true}}},
  };
  for (const EditCase& e : edits) {
    e.edit(document);
    expectVisible(visible, e.cases, e.what);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::passes

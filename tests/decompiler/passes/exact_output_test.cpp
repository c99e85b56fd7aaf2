/*
 * Checks how exact mode lays statements out on the line numbers that their tags name. Small
 * hand-built bytecode supplies what formatExactOutput takes from the main function: the native
 * flag and the line on which the function closes. The pieces of the layout are then tested alone:
 * choosing which statements keep their lines, joining two texts on one line, and drawing a do up
 * to the local before it. JoinedLine, which grows a line piece by piece, is held against the
 * functions that look at the whole line each time, so the two must change together.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/passes/exact_line_targets.h"
#include "decompiler/passes/exact_output.h"
#include "decompiler/passes/joined_line.h"
#include "support/line_markers.h"

namespace mordwyn::decompiler::passes {
namespace {

using testing::kGap;
using testing::tag;

// Packs an instruction with the opcode in the lowest byte and a, b and c in the next three. Each
// operand must fit in 0 to 255, or it spills into its neighbour. For RETURN, b is the number of
// values plus one: word(RETURN, 0, 1) returns nothing and word(RETURN, 0, 2) returns one value.
std::uint32_t word(std::uint8_t opcode, int a = 0, int b = 0, int c = 0) {
  return opcode | static_cast<std::uint32_t>(a) << 8 | static_cast<std::uint32_t>(b) << 16 |
         static_cast<std::uint32_t>(c) << 24;
}

// A main function with the given flags, code words and lines.
bytecode::Bytecode mainOnly(std::uint8_t flags, std::vector<std::uint32_t> code = {}, std::vector<std::int64_t> lines = {}) {
  bytecode::Bytecode bc;
  bc.protos.resize(1);
  bc.protos[0].flags = flags;
  bc.protos[0].code = std::move(code);
  // Holds one line for each code word; tests may pass fewer lines than words to imitate incomplete
  // line info.
  bc.protos[0].lineInfo = std::move(lines);
  bc.main = 0;
  return bc;
}

TEST(FormatExactOutput, DirectivesAndLinePlacement) {
  struct Case {
    const char* what;
    std::uint8_t flags;
    // Levels 0 and 2 yield a directive; 1 and -1, which stands for no detected level, yield none.
    int level;
    text::Lines lines;
    std::string want;
  };
  const Case cases[] = {
      {"the native directive yields line 1 to a statement there", 1, -1, {tag(1), "print(1)"}, "print(1)\n"},
      {"the native directive stays when the first statement is on line 2", 1, -1, {tag(2), "print(1)"},
       "--!native\nprint(1)\n"},
      {"no optimisation directive for level 1", 0, 1, {tag(3), "print(1)"}, "\n\nprint(1)\n"},
      {"no optimisation directive when no level was detected", 0, -1, {tag(3), "print(1)"}, "\n\nprint(1)\n"},
      {"level 0 and native", 1, 0, {tag(4), "print(1)"}, "--!native\n--!optimize 0\n\nprint(1)\n"},
      {"level 2", 0, 2, {tag(2), "print(1)"}, "--!optimize 2\nprint(1)\n"},
      {"two directives dropped for a statement on line 2", 1, 2, {tag(2), "print(1)"}, "\nprint(1)\n"},
      {"statements of one line joined with a semicolon", 0, -1, {tag(3), "local a = 1", tag(3), "print(a)"},
       "\n\nlocal a = 1; print(a)\n"},
      {"a continuation joined with a blank", 0, -1, {tag(3), "if a", tag(3), "and b then", tag(4), "    f()", "end"},
       "\n\nif a and b then\n    f()\nend\n"},
      {"a tag behind the current line joins too", 0, -1, {tag(1), "a = 1", tag(1), "b = 2", tag(1), "c = 3"},
       "a = 1; b = 2; c = 3\n"},
      {"never onto a line with a comment", 0, -1, {tag(1), "a = 1 -- note", tag(1), "b = 2"},
       "a = 1 -- note\nb = 2\n"},
      {"a comment dash inside a string does not count", 0, -1, {tag(1), "a = \"--\"", tag(1), "b = 2"},
       "a = \"--\"; b = 2\n"},
      {"onto a function header with a blank", 0, -1, {tag(1), "local function f()", tag(1), "return 1", "end"},
       "local function f() return 1\nend\n"},
      {"the first tag pads with empty lines", 0, -1, {tag(10), "x()"}, std::string(9, '\n') + "x()\n"},
      {"continuation lines without tags follow in order", 0, -1, {tag(2), "f(", "    1", ")"}, "\nf(\n    1\n)\n"},
      {"a plain local before do shares its line", 0, -1,
       {tag(2), "local a", tag(2), "do", tag(3), "    print(a)", "end"}, "\nlocal a; do\n    print(a)\nend\n"},
      {"a local do whose body starts later is only joined", 0, -1,
       {tag(2), "local a", tag(2), "do", tag(5), "    print(a)", "end"}, "\nlocal a do\n\n\n    print(a)\nend\n"},
      {"padding to the closing tag ends with a line feed", 0, -1, {tag(1), "a = 1", tag(4)}, "a = 1\n\n\n"},
      {"text already past the closing tag has no final line feed", 0, -1,
       {tag(1), "a = 1", "b = 2", "c = 3", tag(2)}, "a = 1\nb = 2\nc = 3"},
      {"text ending exactly on the closing line has no final line feed", 0, -1, {tag(1), "a = 1", "b = 2", tag(2)},
       "a = 1\nb = 2"},
      {"no statements and closing line 1", 0, -1, {tag(1)}, ""},
      {"no statements and closing line 3", 0, -1, {tag(3)}, "\n\n"},
      {"gap markers and damaged tags are dropped", 0, -1,
       {tag(1), "a = 1", kGap, std::string("--\0Lx", 5), "b = 2"}, "a = 1\nb = 2\n"},
      {"a guarded statement joined after a statement loses its own guard", 0, -1,
       {tag(1), "a = 1", tag(1), ";(f)(a)"}, "a = 1; (f)(a)\n"},
      {"a statement starting with a parenthesis on its own line is guarded", 0, -1,
       {tag(1), "a = 1", tag(2), "(f)(a)"}, "a = 1\n;(f)(a)\n"},
      {"a bare local placed after a statement's tag keeps the statement on its line", 0, -1,
       {tag(2), "local r1", "if x then", tag(3), "    r1 = 1", "end", tag(5), "print(r1)"},
       "\nlocal r1; if x then\n    r1 = 1\nend\nprint(r1)\n"},
      {"a bare local placed before the function statement that assigns it makes one local function", 0, -1,
       {tag(2), "local f", "function f(a)", tag(3), "    return a", "end", tag(5), "print(f(1))"},
       "\nlocal function f(a)\n    return a\nend\nprint(f(1))\n"},
      {"a native one keeps its attribute; another name or two names are only joined", 0, -1,
       {tag(1), "local f", "@native function f()", "end", tag(2), "local g", "function f()", "end", tag(3),
        "local f, g", "function f()", "end"},
       "@native local function f()\nend; local g; function f()\nend; local f, g; function f()\nend\n"},
      {"a bare local with its own tag before the next statement's stays apart", 0, -1,
       {tag(1), "local r1, r2", tag(2), "print(r1)"}, "local r1, r2\nprint(r1)\n"},
      {"no guard after a block opener", 0, -1, {tag(1), "do", tag(2), "    ;(f)()", "end"}, "do\n    (f)()\nend\n"},
      {"an untagged closer goes up with a statement of a line already passed", 0, -1,
       {tag(1), "local function f()", tag(1), "return 1", "end", tag(1), "print(f())"},
       "local function f() return 1 end; print(f())\n"},
      {"closers in a row go up together, else as well", 0, -1,
       {tag(1), "if a then", tag(1), "    if b then", tag(1), "        f()", "    else", tag(1), "        g()", "    end",
        "end", tag(1), "h()"},
       "if a then if b then f() else g() end end; h()\n"},
      {"a closer before a statement of its own line keeps that line", 0, -1,
       {tag(1), "local function f()", tag(1), "return 1", "end", tag(2), "print(f())"},
       "local function f() return 1\nend; print(f())\n"},
      {"a tagged closer stays on the line its tag names", 0, -1,
       {tag(1), "local function f()", tag(1), "x = 1", tag(2), "end", tag(1), "print(f())"},
       "local function f() x = 1\nend; print(f())\n"},
      {"a closer never goes up onto a comment", 0, -1,
       {tag(1), "if a then", tag(1), "f() -- note", "end", tag(1), "g()"}, "if a then f() -- note\nend; g()\n"},
      {"a statement of a later line ahead of earlier ones gives way to them", 0, -1,
       {tag(1), "a()", tag(4), "local r1", tag(2), "b(r1)", tag(3), "c()"}, "a(); local r1\nb(r1)\nc()\n"},
      {"untagged set-up lines share the line of the statement they precede", 0, -1,
       {"local r_registers = {}", "r_registers[1] = {}", "r_registers[2] = {}", tag(2), "r_registers[1][1] = 1"},
       "local r_registers = {}\nr_registers[1] = {}; r_registers[2] = {}; r_registers[1][1] = 1\n"},
      {"a copy of lines already laid out joins, and the statement after it is on its line", 0, -1,
       {tag(1), "a()", tag(2), "b()", tag(1), "a()", tag(2), "b()", tag(3), "c()"}, "a()\nb(); a(); b()\nc()\n"},
      {"continuation lines join when the next statement's line comes first", 0, -1,
       {tag(1), "f(", "    1,", "    2)", tag(2), "g()"}, "f(\n    1, 2); g()\n"},
  };
  for (const Case& c : cases) {
    const bytecode::Bytecode bc = mainOnly(c.flags);
    const std::string got = formatExactOutput(bc, bytecode::DecodedProgram(bc, false), c.level, c.lines);
    EXPECT_EQ(got, c.want) << c.what;
    // A zero byte in the result would mean that part of a marker got through into the text.
    EXPECT_EQ(got.find('\0'), std::string::npos) << c.what;
  }
}

TEST(FormatExactOutput, ClosingLinesFromTheMainFunction) {
  // CLOSEUPVALS on line 9, RETURN of no values on line 7.
  const bytecode::Bytecode closes = mainOnly(0, {word(bytecode::op::CLOSEUPVALS), word(bytecode::op::RETURN, 0, 1)}, {9, 7});
  const MainCloseLines lines = mainCloseOrEOFLine(closes, bytecode::DecodedProgram(closes, false));
  EXPECT_EQ(lines.closeLine, 9);
  // The closing tag of CLOSEUPVALS wins over the line of the RETURN, so this is 9 and not 7.
  EXPECT_EQ(lines.returnLine, 9);
  EXPECT_EQ(mainCloseOrEOFLine(closes, bytecode::DecodedProgram{}).closeLine, 0);  // main's decoding comes from the program
  EXPECT_EQ(formatExactOutput(closes, bytecode::DecodedProgram(closes, false), -1, {tag(1), "a = 1"}),
            "a = 1" + std::string(8, '\n'));
  // A RETURN of no values alone gives the end line when there is no closing tag.
  const bytecode::Bytecode returns = mainOnly(0, {word(bytecode::op::RETURN, 0, 1)}, {5});
  EXPECT_EQ(mainCloseOrEOFLine(returns, bytecode::DecodedProgram(returns, false)).returnLine, 5);
  EXPECT_EQ(mainCloseOrEOFLine(returns, bytecode::DecodedProgram(returns, false)).closeLine, 0);
  EXPECT_EQ(formatExactOutput(returns, bytecode::DecodedProgram(returns, false), -1, {tag(1), "a = 1"}), "a = 1\n\n\n\n");
  // The Roblox encoding decodes the same words.
  const bytecode::Bytecode roblox = mainOnly(0, {word(bytecode::encodeRobloxOpcode(bytecode::op::RETURN), 0, 1)}, {3});
  EXPECT_EQ(mainCloseOrEOFLine(roblox, bytecode::DecodedProgram(roblox, true)).returnLine, 3);
  // Returning values, missing or short line info, undecodable code: nothing.
  for (const bytecode::Bytecode& none : {mainOnly(0, {word(bytecode::op::RETURN, 0, 2)}, {5}), mainOnly(0, {word(bytecode::op::RETURN, 0, 1)}),
                               mainOnly(0, {word(bytecode::op::CLOSEUPVALS), word(bytecode::op::RETURN, 0, 1)}, {1}),
                               mainOnly(0, {word(250)}, {1}), mainOnly(0)}) {
    // The row with two code words and one line entry matters most: a line read by instruction
    // index without a check on the size would run past the end of the line info.
    const MainCloseLines got = mainCloseOrEOFLine(none, bytecode::DecodedProgram(none, false));
    EXPECT_EQ(got.returnLine, 0);
    EXPECT_EQ(got.closeLine, 0);
  }
  bytecode::Bytecode noMain = mainOnly(0, {word(bytecode::op::RETURN, 0, 1)}, {5});
  // The program has one function, so index 3 names none. The lookup has to report 0, and the text
  // then ends with a plain line feed.
  noMain.main = 3;
  EXPECT_EQ(mainCloseOrEOFLine(noMain, bytecode::DecodedProgram(noMain, false)).returnLine, 0);
  EXPECT_EQ(formatExactOutput(noMain, bytecode::DecodedProgram(noMain, false), -1, {tag(1), "a = 1"}), "a = 1\n");
}

TEST(FormatExactOutput, DamagedLineNumbersDoNotBlowUpTheText) {
  const bytecode::Bytecode bc = mainOnly(0);
  const std::string got = formatExactOutput(bc, bytecode::DecodedProgram(bc, false), -1,
                                            {tag(std::int64_t{1} << 40), "a = 1", tag(std::int64_t{1} << 50)});
  EXPECT_EQ(got, "a = 1\n");
  // The same limit applies when the huge number comes from the line info of the RETURN and not
  // from a tag.
  const bytecode::Bytecode far = mainOnly(0, {word(bytecode::op::RETURN, 0, 1)}, {std::int64_t{1} << 40});
  EXPECT_EQ(formatExactOutput(far, bytecode::DecodedProgram(far, false), -1, {tag(1), "a = 1"}), "a = 1\n");
}

TEST(ExactLineTargets, KeepTheLongestRisingRun) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> lines;
    // The first line a statement may use; no target lies below it.
    std::int64_t first;
    std::vector<std::int64_t> want;
  };
  // Equal lines count as rising, so 41, 41, 42 is left alone. In 2, 9, 5, 6, 12 the longest run is
  // 2, 5, 6, 12, and 9 drops to 4, one before the 5 that follows. In 10, 11, 12, 10, 11, 12, 13
  // the second 10 and 11 fall outside the run and take the 12 kept before them. The result has one
  // target for each statement and does not decrease, which lets the text be written from top to
  // bottom.
  const Case cases[] = {
      {"no statements", {}, 1, {}},
      {"lines in order keep theirs", {3, 4, 4, 9}, 1, {3, 4, 4, 9}},
      {"a line too far ahead comes back before the run after it", {5, 2, 3}, 1, {1, 2, 3}},
      {"a line below the first usable line follows it", {1, 2}, 2, {2, 2}},
      {"copies of earlier lines join the last kept line", {10, 11, 12, 10, 11, 12, 13}, 1, {10, 11, 12, 12, 12, 12, 13}},
      {"of two statements on one line the first stays in the run", {41, 41, 42}, 1, {41, 41, 42}},
      {"a line ahead of a longer run comes back just before it", {2, 9, 5, 6, 12}, 1, {2, 4, 5, 6, 12}},
  };
  for (const Case& c : cases) EXPECT_EQ(exactLineTargets(c.lines, c.first), c.want) << c.what;
}

TEST(JoinSameLine, Separators) {
  struct Case {
    const char* previous;
    const char* line;
    const char* want;
  };
  // Blanks at the seam are trimmed, then a semicolon separates two statements and a single blank
  // joins a continuation. A function header needs the blank although it may end in a parenthesis
  // or a type name, just as an ordinary statement can. Keywords count as whole words: endless and
  // endx() do not start or close anything, so they get the semicolon. An existing semicolon on
  // either side is not doubled.
  const Case cases[] = {
      {"local a = 1", "print(a)", "local a = 1; print(a)"},
      {"if a  \t", "  and b then", "if a and b then"},
      {"x = f(", "1)", "x = f( 1)"},
      {"t = {", "}", "t = { }"},
      {"x = a", ".. b", "x = a .. b"},
      {"x = a", "or b", "x = a or b"},
      {"for i = 1, 2", "do", "for i = 1, 2 do"},
      {"return", "x", "return x"},
      {"f = function(a, b)", "return a", "f = function(a, b) return a"},
      {"local function f(r0: (...any) -> ...any)", "r0() end", "local function f(r0: (...any) -> ...any) r0() end"},
      {"local function f(x: number): number", "return x end", "local function f(x: number): number return x end"},
      {"a = 1;", "b = 2", "a = 1; b = 2"},
      {"a = 1", ";(f)(a)", "a = 1; (f)(a)"},
      {"if x then", ";(f)(a)", "if x then (f)(a)"},
      {"endless = 1", "endx()", "endless = 1; endx()"},
  };
  for (const Case& c : cases) EXPECT_EQ(joinSameLine(c.previous, c.line), c.want) << c.previous << " + " << c.line;
  EXPECT_FALSE(canJoinSameLine("   ", "x"));
  EXPECT_FALSE(canJoinSameLine("x", " "));
  // Text joined after a comment would become part of it. In the next check the dashes stand inside
  // a backtick string and start no comment.
  EXPECT_FALSE(canJoinSameLine("x -- c", "y"));
  EXPECT_TRUE(canJoinSameLine("x = `--`", "y"));
}

// A line built by joins answers as the whole-line tests do on it.
TEST(JoinSameLine, AJoinedLineAnswersAsTheWholeLine) {
  // The sequences carry state from piece to piece: a header whose parameters end in a later piece,
  // strings that contain dashes or the word function, guards, comments, and blank pieces that
  // force a new start.
  const std::vector<std::vector<std::string>> sequences = {
      {"local f = function(a)  ", "return a", "end", "print(f(1))"},
      {"x = 1", "y = \"--\"", "z = 2 -- note", "w = 3"},
      {"local function f(x: number): number", "return x end", "g = function()", ";(h)()"},
      {"a = `{b} -- {c}`", "t = {", "1,", "}", "s = \"function(\"", "u()"},
      {"   ", "x = 1"},
      {"if a", "and b then", "f()", "", "else", "g()", "end"},
      {"local g = function(a,", "b)", "return a"},
  };
  for (const std::vector<std::string>& pieces : sequences) {
    // whole is rebuilt by the functions that scan the full line, joined by JoinedLine; they must
    // stay equal after every piece.
    std::string whole = pieces[0], joined = pieces[0];
    JoinedLine last;
    // reset must see the starting text before the first canTake, since that text may already end
    // in an open header or a blank.
    last.reset(joined);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      const bool can = canJoinSameLine(whole, pieces[i]);
      ASSERT_EQ(last.canTake(pieces[i]), can) << whole << " + " << pieces[i];
      if (!can) {
        // A refused piece starts a new line for both sides, so the pieces after it are tested too.
        // After the note in the second sequence, w = 3 becomes such a start.
        whole = joined = pieces[i];
        last.reset(joined);
        continue;
      }
      whole = joinSameLine(whole, pieces[i]);
      // Extends joined in place and brings the state of last up to date with it, so the text must
      // not be changed by other means between calls.
      last.take(joined, pieces[i]);
      ASSERT_EQ(joined, whole);
    }
  }
}

TEST(InlineLocalDoHeaders, Declarations) {
  for (const char* text : {"local a", "local a, b", "local a = nil", "local t = {}", "local a,b = nil"})
    EXPECT_TRUE(isNilOrEmptyTableLocalDecl(text)) << text;
  // Refused are other values, a filled table, a second statement on the line, a type, a missing or
  // malformed name, and an assignment without local.
  for (const char* text : {"local a = 1", "local function f()", "local a; b()", "local ", "local a: number",
                           "local a = {1}", "local 1a", "a = nil"})
    EXPECT_FALSE(isNilOrEmptyTableLocalDecl(text)) << text;

  const text::Lines indented = {tag(4), "    local t = {}", "    do", tag(5), "        f(t)", "    end"};
  EXPECT_EQ(inlineLocalDoHeaders(indented), (text::Lines{tag(4), "    local t = {}; do", tag(5), "        f(t)", "    end"}));
  // A do with its own tag has a line to keep and must not move.
  const text::Lines otherTag = {tag(4), "local a", tag(5), "do", tag(5), "    f(a)", "end"};
  EXPECT_EQ(inlineLocalDoHeaders(otherTag), otherTag);
  // With an empty body, the next tag lies beyond the end and says nothing about where the body
  // starts, so the lines stay apart.
  const text::Lines emptyDo = {tag(4), "local a", "do", "end", tag(5), "f(a)"};
  EXPECT_EQ(inlineLocalDoHeaders(emptyDo), emptyDo);
  // The gap marker and the empty line are passed over in the search for the body's tag. A body on
  // the same line as the local is accepted too.
  const text::Lines gapBeforeBody = {tag(4), "local a", "do", kGap, "", tag(4), "    f(a)", "end"};
  EXPECT_EQ(inlineLocalDoHeaders(gapBeforeBody), (text::Lines{tag(4), "local a; do", kGap, "", tag(4), "    f(a)", "end"}));
}

}  // namespace
}  // namespace mordwyn::decompiler::passes

// The promotion test: its rules case by case, the local budget, and its
// answers after the edits a rename pass makes, which it learns from the
// document, against an index built anew on the edited lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "decompiler/passes/line_helpers.h"
#include "support/line_markers.h"
#include "decompiler/passes/promotion_index.h"

namespace mordwyn::decompiler::passes {
namespace {

using testing::kGap;

// Builds a random program out of one-line statements and nested blocks, with five registers so
// that names often collide, shadow and get captured. The same generator state gives the same
// program, so a failing one comes back on the next run.
text::Lines randomProgram(std::mt19937& rng, bool manyLocals) {
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  auto reg = [&] { return "r" + std::to_string(pick(5)); };
  text::Lines lines;
  // Closing lines of the blocks still open, innermost last. The stack's size is also the nesting
  // depth, from which pad makes the indent.
  std::vector<std::string> closers;
  auto pad = [&] { return std::string(closers.size() * 4, ' '); };
  const int statements = 20 + pick(60);
  for (int s = 0; s < statements; ++s) {
    const std::string a = reg();
    const std::string b = reg();
    // Cases 15 and up open a block. At depth 4 the draw stops at 14, so nesting goes no deeper and
    // indents stay at 16 or less, while 13 and 14 can still close a block. A draw of 21 has no
    // case of its own and falls to default.
    switch (pick(closers.size() >= 4 ? 15 : 22)) {
      case 0: lines.push_back(pad() + "local " + a + " = f(" + b + ")"); break;
      case 1: lines.push_back(pad() + "local " + a); break;
      case 2: lines.push_back(pad() + a + " = g(" + b + ")"); break;
      case 3: lines.push_back(pad() + a + " = nil"); break;
      // The second register appears only in a string and a comment, so this line uses the first
      // one alone, unless both draws gave the same name.
      case 4: lines.push_back(pad() + "print(" + a + ", \"" + b + "\") -- " + b); break;
      case 5: lines.push_back(pad() + a + " = h()"); break;
      case 6: lines.push_back(pad() + "f(function(" + a + ") return " + b + " end)"); break;
      case 7: lines.push_back(pad() + "local " + a + " = function() return " + b + " end"); break;
      case 8: lines.push_back(pick(2) ? "" : pad() + std::string(text::lineGapSentinel)); break;
      // The field and the method carry a register's name without being uses of it; only the object
      // before the colon is read.
      case 9: lines.push_back(pad() + "t." + a + " = " + b + ":" + a + "()"); break;
      case 10: lines.push_back(pad() + "local " + a + ", " + b + " = " + b + ", 1"); break;
      case 11: lines.push_back(pad() + a + " = {"); lines.push_back(pad() + "    k = " + b + ","); lines.push_back(pad() + "}"); break;
      case 12: lines.push_back(pad() + "local function " + a + "(" + b + ") return " + a + "(" + b + ") end"); break;
      case 13:
      case 14:
        // With no block open the draw adds nothing, so a program can have fewer lines than
        // statements. Other cases add several lines at once.
        if (!closers.empty()) {
          lines.push_back(closers.back());
          closers.pop_back();
        }
        break;
      // The header goes in before its closer is pushed, and the closer is padded before the stack
      // grows. Both therefore get the same indent, and the lines between them sit one level
      // deeper. The other opening cases depend on this order too.
      case 15: lines.push_back(pad() + "if " + a + " then"); closers.push_back(pad() + "end"); break;
      case 16: lines.push_back(pad() + "local " + a + " = function(" + b + ")"); closers.push_back(pad() + "end"); break;
      case 17: lines.push_back(pad() + "for " + a + " = 1, " + b + " do"); closers.push_back(pad() + "end"); break;
      case 18: lines.push_back(pad() + "for _, " + a + " in " + b + " do"); closers.push_back(pad() + "end"); break;
      case 19: lines.push_back(pad() + "local function " + a + "(x)"); closers.push_back(pad() + "end"); break;
      // One time in four the condition holds a closure that reads the register. In Luau an until
      // condition still sees the locals of the loop's body, so the name there may be an inner one.
      case 20: lines.push_back(pad() + "repeat"); closers.push_back(pad() + "until " + (pick(4) ? a : "f(function() return " + a + " end)")); break;
      default: lines.push_back(pad() + "f(function()"); closers.push_back(pad() + "end)"); break;
    }
    // Adds between 185 and 194 locals at the current depth, halfway through the program, to bring
    // a function near the limit that LocalBudget tests. The bound is drawn again at each check of
    // the loop, so the lower counts come up more often.
    if (manyLocals && s == statements / 2)
      for (int k = 0; k < 185 + pick(10); ++k) lines.push_back(pad() + "local v" + std::to_string(k) + " = " + std::to_string(k));
  }
  // Closes what is still open from the inside out, so that each block ends at its own indent.
  while (!closers.empty()) {
    lines.push_back(closers.back());
    closers.pop_back();
  }
  return lines;
}

// Every assignment "name = value" of the lines, asked of both indexes.
void expectSameAnswers(const text::LineDocument& document, PromotionIndex& index, PromotionIndex& fresh,
                       const std::string& what) {
  const text::Lines& lines = document.lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view t = trimWhiteSpace(lines[i]);
    // For "r1 = g(r2)" the match is at 2, which makes the name "r1" and the value, three
    // characters further on, "g(r2)". For a value over several lines, only the first line's part
    // is passed.
    const std::size_t eq = t.find(" = ");
    // An empty line has no " = " and leaves at the first test, before t[0] is read. The letter p
    // lets in assignments to "part", the name the rename puts in; declarations, table keys and
    // fields of t begin with other letters.
    if (eq == std::string_view::npos || (t[0] != 'r' && t[0] != 'p')) continue;
    const std::string name(t.substr(0, eq));
    const std::string_view rhs = t.substr(eq + 3);
    const std::size_t n = text::indentOf(lines[i]);
    // Asks both with the value left to the index to check and with the caller vouching for it,
    // since the second form can say yes where the first says no. A failed assertion leaves only
    // this helper, and the caller goes on to its next program.
    for (bool checked : {false, true})
      ASSERT_EQ(index.canPromote(i, n, name, rhs, checked), fresh.canPromote(i, n, name, rhs, checked))
          << what << " at line " << i << " checked " << checked;
  }
}

// Puts the program into failure messages one line per row, so that it can be read or copied into a
// case of its own.
std::string joined(const text::Lines& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

TEST(PromotionIndex, FollowsTheEditsOfARename) {
  std::mt19937 rng(5);
  for (int program = 0; program < 400; ++program) {
    text::LineDocument document(randomProgram(rng, program % 20 == 0), "r");
    const text::Lines& lines = document.lines();
    PromotionIndex index(document);
    // Asked once before the edits, so that the index has built what it
    // keeps and must follow them.
    (void)index.canPromote(lines.size() - 1, 0, "r1", "x", false);
    // A rename pass's edits: a register renamed in a run of lines, and an
    // assignment turned into a declaration.
    const std::string from = "r" + std::to_string(program % 5);
    // The run covers at most 15 lines and may start anywhere, so a declaration can keep its old
    // name while later uses change, or the other way round. The index has to drop mentions of the
    // old name and pick up those of the new one.
    const std::size_t start = rng() % lines.size();
    for (std::size_t j = start; j < lines.size() && j < start + 15; ++j)
      document.setLine(j, replaceIdentInLine(lines[j], from, "part"));
    // Turns about one in three register assignments into declarations, for example "    r2 = h()"
    // into "    local r2 = h()". The new text is complete before setLine is called, so it does not
    // matter that t points into the line being replaced.
    for (std::size_t j = 0; j < lines.size(); ++j) {
      const std::size_t k = text::indentOf(lines[j]);
      const std::string_view t = std::string_view(lines[j]).substr(k);
      if (t.substr(0, 1) == "r" && t.find(" = ") != std::string_view::npos && rng() % 3 == 0)
        document.setLine(j, std::string(k, ' ') + "local " + std::string(t));
    }
    // The edits replace lines one for one and never add or remove any, so a line number means the
    // same place in both documents.
    const text::LineDocument rebuilt(lines, "r");
    PromotionIndex fresh(rebuilt);
    expectSameAnswers(document, index, fresh, "edited:\n" + joined(lines));
  }
}

// One index asked about every assignment, in line order and then back
// again, resumes its walks over a name's mentions; an index built for each
// question walks from the declaration.
TEST(PromotionIndex, ResumedWalksAnswerLikeFreshOnes) {
  std::mt19937 rng(49);
  for (int program = 0; program < 300; ++program) {
    const text::LineDocument document(randomProgram(rng, program % 10 == 0), "r");
    const text::Lines& lines = document.lines();
    PromotionIndex index(document);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < lines.size(); ++i) order.push_back(i);
    // The test compares before it decrements, so the body sees size - 1 down to 0 and the unsigned
    // counter ends the loop there. At the turn the last line is asked twice in a row, and from
    // then on each question lies before the place where the previous one ended.
    for (std::size_t i = lines.size(); i-- > 0;) order.push_back(i);
    for (const std::size_t i : order) {
      const std::string_view t = trimWhiteSpace(lines[i]);
      const std::size_t eq = t.find(" = ");
      // Nothing is renamed in this test, so assignments to registers are the only ones to ask
      // about.
      if (eq == std::string_view::npos || t[0] != 'r') continue;
      const std::string name(t.substr(0, eq));
      const std::string_view rhs = t.substr(eq + 3);
      const std::size_t n = text::indentOf(lines[i]);
      PromotionIndex fresh(document);
      ASSERT_EQ(index.canPromote(i, n, name, rhs, true), fresh.canPromote(i, n, name, rhs, true))
          << "line " << i << " of\n" << joined(lines);
    }
  }
}

TEST(PromotionIndex, Cases) {
  // One question about r4: lines is the whole program, at the index of the assignment in it, and
  // rhs the part of the value that stands on that line.
  struct Case {
    const char* what;
    text::Lines lines;
    std::size_t at;
    const char* rhs;
    bool want;
  };
  // A closure holds on to the variable itself, so after a promotion it would still see the old
  // local; this is why a captured name is refused and a shadowed one is not. A declaration in an
  // outer block is refused because a new local would end with the inner block. In the continuation
  // row the value passed is just "g(", so the index must read on to find r4 on the next line.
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
      {"a closure's line below a function closed on its own line reads it",
       {"local r4 = f()", "print(r4)", "local cb = function()", "    h(function(r4) end,", "        r4)", "end",
        "r4 = g()"},
       6, "g()", false},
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
    // The indent is taken from the assignment's own line, so the rows that stand inside a block
    // need no extra field for it.
    const std::size_t n = text::indentOf(c.lines[c.at]);
    const text::LineDocument document(c.lines, "r");
    PromotionIndex index(document);
    EXPECT_EQ(index.canPromote(c.at, n, "r4", c.rhs, false), c.want) << c.what;
  }
  // The caller's own check of the value is trusted.
  const text::LineDocument reads(text::Lines{"local r4 = f()", "print(r4)", "r4 = r4 + 1"}, "r");
  PromotionIndex index(reads);
  EXPECT_TRUE(index.canPromote(2, 0, "r4", "r4 + 1", true));
  EXPECT_FALSE(index.canPromote(9, 0, "r4", "x", true));
}

TEST(PromotionIndex, LocalBudget) {
  // Makes the given number of filler locals, then r4 declared, used and assigned again. The
  // declaration of r4 counts as well, so the total is one more than the argument.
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
  // The nested form repeats the check inside a function. The "local f" that holds the function
  // belongs to the script around it, so the totals stay at 189 and 190.
  for (bool nested : {false, true}) {
    const std::size_t n = nested ? 4 : 0;
    const text::LineDocument room(build(188, nested), "r");  // 189 locals counted
    // The assignment is the last line, or the one before "end" when nested. With 188 fillers that
    // is index 190 of 191 lines, or 191 of 193.
    const std::size_t roomAt = room.size() - (nested ? 2 : 1);
    EXPECT_TRUE(PromotionIndex(room).canPromote(roomAt, n, "r4", "g()", false)) << nested;
    const text::LineDocument full(build(189, nested), "r");  // 190 locals counted
    const std::size_t fullAt = full.size() - (nested ? 2 : 1);
    EXPECT_FALSE(PromotionIndex(full).canPromote(fullAt, n, "r4", "g()", false)) << nested;
  }
  // Inside a function only its own body counts: the script's locals before
  // it do not, its locals after the assignment do, and so do those before a
  // closure that ended before the assignment: the closure is not the
  // function the assignment stands in.
  struct Spread {
    std::size_t outside, before, after;
    bool closure;
    bool want;
  };
  // 189 locals after the assignment and r4 itself make 190, which is refused, so an r4 inside the
  // if block counts towards its function. In the fourth row the 189 before the closure, cb and r4
  // make 191; a count begun at the closure would miss the 189 and wrongly allow it. In the last
  // row only cb and r4 count, whatever the 300 outside.
  for (const Spread& c : {Spread{300, 0, 0, false, true}, Spread{0, 0, 189, false, false}, Spread{0, 0, 150, false, true},
                          Spread{0, 189, 0, true, false}, Spread{300, 0, 0, true, true}}) {
    text::Lines lines;
    for (std::size_t k = 0; k < c.outside; ++k) lines.push_back("local u" + std::to_string(k) + " = 1");
    lines.push_back("local f = function()");
    for (std::size_t k = 0; k < c.before; ++k) lines.push_back("    local v" + std::to_string(k) + " = 1");
    if (c.closure) {
      lines.push_back("    local cb = function()");
      lines.push_back("        return 1");
      lines.push_back("    end");
    }
    // The declaration and the assignment share this inner block at indent 8, as a promotion needs,
    // while the fillers stand directly in the function's body.
    lines.push_back("    if x then");
    lines.push_back("        local r4 = f()");
    lines.push_back("        print(r4)");
    // Taken just before the assignment is added, so it is that line's index however many fillers
    // come before it.
    const std::size_t at = lines.size();
    lines.push_back("        r4 = g()");
    lines.push_back("    end");
    for (std::size_t k = 0; k < c.after; ++k) lines.push_back("    local w" + std::to_string(k) + " = r4");
    lines.push_back("end");
    const text::LineDocument document(std::move(lines), "r");
    EXPECT_EQ(PromotionIndex(document).canPromote(at, 8, "r4", "g()", false), c.want)
        << c.outside << " " << c.before << " " << c.after << " " << c.closure;
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::passes

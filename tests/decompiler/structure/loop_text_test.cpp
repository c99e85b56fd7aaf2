// The loop-body rewrites on text alone: the final break test that a repeat
// loop's until condition replaces, and the trailing if/else that becomes a
// guard with continue.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "decompiler/structure/loop_text.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::structure {
namespace {

// Feeds hand-written body lines to two text rewrites and compares the lines that come back, with
// no bytecode involved. One table covers removing a final break test that matches a given
// condition, where the answer is optional and empty on refusal. The other covers turning a
// trailing if/else into a guard, where a refusal returns the input unchanged. Small builders
// produce the before and after forms of the second table from the same parts. The marker line
// defined here is mixed into some rows because the rewrites have to see through such lines.
const std::string kTag = text::makeExactLineTag(12);

struct StripCase {
  const char* name;
  text::Lines lines;
  const char* cond;
  // False means the rewrite must return no value; the out lines of such a row are left empty and
  // are not compared.
  bool ok;
  text::Lines out;
};

TEST(StripTrailingRepeatBreak, FormsOfTheFinalBreakTest) {
  // In the marker row the tag before "if x then" belongs to the body and stays, while the two tags
  // inside the guard go with it, leaving f() and one tag. A guard that is the entire body is
  // refused, because removing it would leave the loop with no lines. Conditions over two lines are
  // compared with their line break and indentation, as "a\n    and b".
  const std::vector<StripCase> cases = {
      {"one line", {"f()", "if x then break end"}, "x", true, {"f()"}},
      {"three lines", {"f()", "g()", "if x then", "    break", "end"}, "x", true, {"f()", "g()"}},
      {"three lines with markers between them go with the guard",
       {"f()", kTag, "if x then", kTag, "    break", kTag, "end"}, "x", true, {"f()", kTag}},
      {"a condition over two lines, one-line form",
       {"f()", "if a", "    and b then break end"}, "a\n    and b", true, {"f()"}},
      {"a condition over two lines, three-line form",
       {"f()", "if a", "    and b then", "    break", "end"}, "a\n    and b", true, {"f()"}},
      {"a condition that differs is kept", {"f()", "if y then break end"}, "x", false, {}},
      {"the guard alone (one line) is not stripped", {"if x then break end"}, "x", false, {}},
      {"the guard alone (three lines) is not stripped", {"if x then", "    break", "end"}, "x", false, {}},
      {"a continue guard is no break test", {"f()", "if x then", "    continue", "end"}, "x", false, {}},
      {"the break must be the guard's only line", {"f()", "if x then", "    g()", "    break", "end"}, "x", false,
       {}},
  };
  for (const StripCase& c : cases) {
    const std::optional<text::Lines> r = stripTrailingRepeatBreak(c.lines, c.cond);
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    // The check on r avoids reading an empty optional when the rewrite wrongly refuses; the EXPECT
    // above has already recorded that failure.
    if (c.ok && r) {
      EXPECT_EQ(*r, c.out) << c.name;
    }
  }
}

struct UnnestCase {
  const char* name;
  text::Lines lines;
  // Because empty stands for unchanged, a row cannot expect an empty body as its result.
  text::Lines out;  // empty: unchanged
};

// The lines are indented by four spaces as the inside of an else part: elseLines(2) gives "
// e0()" and "    e1()".
text::Lines elseLines(int n) {
  text::Lines out;
  for (int i = 0; i < n; ++i) out.push_back("    e" + std::to_string(i) + "()");
  return out;
}

// Puts "f()" ahead of the if, so the statement is the last one of the body but not the whole of
// it.
text::Lines ifElse(const text::Lines& thenPart, const text::Lines& elsePart, const char* head = "if c then") {
  text::Lines out{"f()", head};
  out.insert(out.end(), thenPart.begin(), thenPart.end());
  out.emplace_back("else");
  out.insert(out.end(), elsePart.begin(), elsePart.end());
  out.emplace_back("end");
  return out;
}

// Builds the expected counterpart of ifElse. The former else lines follow the guard's end without
// their four spaces, since they have moved out one level.
text::Lines guarded(const text::Lines& thenPart, bool withContinue, int elseCount, const char* head = "if c then") {
  text::Lines out{"f()", head};
  out.insert(out.end(), thenPart.begin(), thenPart.end());
  // Left out when the then part already leaves through return, break or continue: a second jump
  // after one of those would not be valid Luau or would never run.
  if (withContinue) out.emplace_back("    continue");
  out.emplace_back("end");
  for (int i = 0; i < elseCount; ++i) out.push_back("e" + std::to_string(i) + "()");
  return out;
}

TEST(UnnestLoopGuardElse, TrailingIfElseBecomesAGuard) {
  // The limits are tested from both sides: five else lines are unnested and four are not, and
  // three real then lines pass where four do not. Markers and blanks are not counted, so the row
  // with five then lines still has three real ones. In the row unnested twice, the inner if/else
  // becomes the end of the body after the outer step, and its own five else lines then qualify.
  // The row with a return over three lines ends in "}", so looking at the last line alone would
  // wrongly add a continue.
  const std::vector<UnnestCase> cases = {
      {"5 else lines are unnested behind a continue", ifElse({"    g()"}, elseLines(5)),
       guarded({"    g()"}, true, 5)},
      {"4 else lines stay", ifElse({"    g()"}, elseLines(4)), {}},
      {"4 real then lines stay", ifElse({"    a()", "    b()", "    c()", "    d()"}, elseLines(5)), {}},
      {"markers and blanks in the then part do not count",
       ifElse({kTag, "    a()", "", "    b()", "    c()"}, elseLines(5)),
       guarded({kTag, "    a()", "", "    b()", "    c()"}, true, 5)},
      {"a then part ending in return gets no continue", ifElse({"    return x"}, elseLines(5)),
       guarded({"    return x"}, false, 5)},
      {"a bare return", ifElse({"    return"}, elseLines(5)), guarded({"    return"}, false, 5)},
      {"a break", ifElse({"    g()", "    break"}, elseLines(5)), guarded({"    g()", "    break"}, false, 5)},
      {"a continue", ifElse({"    continue"}, elseLines(5)), guarded({"    continue"}, false, 5)},
      {"a return spread over lines is still a return",
       ifElse({"    return {", "        1,", "    }"}, elseLines(5)),
       guarded({"    return {", "        1,", "    }"}, false, 5)},
      {"a call spread over lines is no jump", ifElse({"    g(", "        1", "    )"}, elseLines(5)),
       guarded({"    g(", "        1", "    )"}, true, 5)},
      {"a word that only begins with return is no return", ifElse({"    returned()"}, elseLines(5)),
       guarded({"    returned()"}, true, 5)},
      {"an else part with a top-level line stays", ifElse({"    g()"}, {"    a()", "    b()", "    c()", "    d()", "x()"}),
       {}},
      {"an elseif chain stays",
       {"if a then", "    g()", "elseif b then", "    h()", "else", "    e0()", "    e1()", "    e2()", "    e3()",
        "    e4()", "end"},
       {}},
      {"a multi-line condition with then on its own line",
       {"f()", "if a", "    and b", "then", "    g()", "else", "    e0()", "    e1()", "    e2()", "    e3()",
        "    e4()", "end"},
       {"f()", "if a", "    and b", "then", "    g()", "    continue", "end", "e0()", "e1()", "e2()", "e3()",
        "e4()"}},
      {"an else part that itself ends in if/else is unnested twice",
       ifElse({"    g()"}, {"    a()", "    if d then", "        h()", "    else", "        i0()", "        i1()",
                            "        i2()", "        i3()", "        i4()", "    end"}),
       {"f()", "if c then", "    g()", "    continue", "end", "a()", "if d then", "    h()", "    continue", "end",
        "i0()", "i1()", "i2()", "i3()", "i4()"}},
      {"a body not ending in end stays", {"if c then", "    g()", "else", "    a()", "    b()", "    c()", "    d()",
                                          "    e()", "end", "z()"}, {}},
  };
  for (const UnnestCase& c : cases) {
    // For a row with no expected lines the input itself is the expectation, which shows that a
    // refusal leaves markers, blanks and indentation untouched.
    const text::Lines want = c.out.empty() ? c.lines : c.out;
    EXPECT_EQ(unnestLoopGuardElse(c.lines), want) << c.name;
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::structure

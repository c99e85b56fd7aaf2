// The layout of one if statement: the one-line form, headers over several
// lines, exact line tags and the folding of else parts into elseif.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decompiler/expr/fake_function.h"
#include "decompiler/structure/if_lines.h"
#include "support/line_markers.h"

namespace mordwyn::decompiler::structure {
namespace {

using expr::exprtest::FakeFunction;
using testing::abc;

using testing::tag;

expr::Value named(const std::string& text, int line = 0) {
  expr::Value v;
  v.text = text;
  v.prec = expr::kPrecAtom;
  v.startLine = line;
  v.endLine = line;
  return v;
}

// A condition whose jump-taken sense reads `text`.
expr::CondNode cond(const std::string& text, int line = 0) {
  expr::CondLeaf l = expr::truthLeaf(named(text, line), true);
  l.line = line;
  return expr::CondNode(l);
}

RegionResult part(text::Lines lines) {
  RegionResult r;
  r.lines = std::move(lines);
  return r;
}

FakeFunction tiny() { return FakeFunction({abc(bytecode::op::RETURN, 0, 1)}); }
// Exact-line tags are written only for a function with a source line per code word.
FakeFunction tinyWithLines() { return FakeFunction({abc(bytecode::op::RETURN, 0, 1)}, 8, 0, {1}); }

struct LayoutCase {
  const char* name;
  text::Lines thenLines;
  bool hasElse;
  text::Lines elseLines;
  text::Lines expected;
};

TEST(IfLines, LayoutOutsideExactMode) {
  const std::vector<LayoutCase> cases = {
      {"bare return on one line", {"return"}, false, {}, {"if c then return end"}},
      {"break on one line", {"break"}, false, {}, {"if c then break end"}},
      {"return with a value on three lines", {"return x"}, false, {}, {"if c then", "    return x", "end"}},
      {"an else part never gives the one-line form", {"return"}, true, {"f()"},
       {"if c then", "    return", "else", "    f()", "end"}},
      {"else that is one whole if becomes elseif",
       {"f()"},
       true,
       {"if d then", "    g()", "else", "    h()", "end"},
       {"if c then", "    f()", "elseif d then", "    g()", "else", "    h()", "end"}},
      {"else that starts with a one-line guard",
       {"f()"},
       true,
       {"if d then return end", "g()"},
       {"if c then", "    f()", "elseif d then", "    return", "else", "    g()", "end"}},
      {"else that starts with a block guard",
       {"f()"},
       true,
       {"if d then", "    g()", "    break", "end", "h()"},
       {"if c then", "    f()", "elseif d then", "    g()", "    break", "else", "    h()", "end"}},
      {"a guard whose last line is deeper is not folded",
       {"f()"},
       true,
       {"if d then", "    do", "        break", "    end", "end", "h()"},
       {"if c then", "    f()", "else", "    if d then", "        do", "            break", "        end", "    end",
        "    h()", "end"}},
      {"a guard alone after else is one whole if",
       {"f()"},
       true,
       {"if d then", "    break", "end"},
       {"if c then", "    f()", "elseif d then", "    break", "end"}},
      // The if after a one-line guard is a statement of its own: its `then`
      // does not end the guard's header, so the else is not one whole if.
      {"a one-line guard followed by an if stays in the chain",
       {"f()"},
       true,
       {"if d then break end", "if e then", "    g()", "end"},
       {"if c then", "    f()", "elseif d then", "    break", "elseif e then", "    g()", "end"}},
      {"a guard over two lines followed by an if",
       {"f()"},
       true,
       {"if d", "    and e then continue end", "if e then", "    g()", "end", "h()"},
       {"if c then", "    f()", "else", "    if d", "        and e then continue end", "    if e then", "        g()",
        "    end", "    h()", "end"}},
  };
  FakeFunction fn = tiny();
  for (const LayoutCase& c : cases) {
    RegionResult elsePart = part(c.elseLines);
    EXPECT_EQ(ifLinesAt(fn, cond("c"), c.hasElse ? &elsePart : nullptr, 0, part(c.thenLines)), c.expected) << c.name;
  }
}

TEST(IfLines, MultiLineConditionPlacesThen) {
  FakeFunction fn = tinyWithLines();
  expr::CondGroup g;
  g.op = "and";
  g.items = {cond("a", 3), cond("b", 4)};
  const expr::CondNode two(g);
  const text::Lines header = splitAtNewlines(expr::renderCondWithLines(two).text.str());
  ASSERT_EQ(header.size(), 2u) << "the condition is expected to break before its second operand";

  // Outside exact mode `then` ends the last condition line.
  const text::Lines plain = ifLinesAt(fn, two, nullptr, 0, part({"f()"}));
  ASSERT_GE(plain.size(), 3u);
  EXPECT_TRUE(plain[1].ends_with(" then")) << plain[1];
  EXPECT_EQ(plain.back(), "end");

  // In exact mode `then` gets its own line when the then part starts at least
  // two lines below the condition's last line.
  fn.frame().exact = true;
  const text::Lines own = ifLinesAt(fn, two, nullptr, 3, part({tag(7), "f()"}));
  const auto thenAt = std::find(own.begin(), own.end(), "then");
  ASSERT_NE(thenAt, own.end());
  EXPECT_EQ(*(thenAt - 1), tag(5));
  EXPECT_EQ(own.front(), tag(3));
  const text::Lines close = ifLinesAt(fn, two, nullptr, 3, part({tag(5), "f()"}));
  EXPECT_EQ(std::find(close.begin(), close.end(), "then"), close.end());
}

TEST(IfLines, ExactTagsLeadTheStatementAndTheElseif) {
  FakeFunction fn = tinyWithLines();
  fn.frame().exact = true;
  RegionResult elsePart = part({tag(9), "if d then", "    g()", "end"});
  EXPECT_EQ(ifLinesAt(fn, cond("c", 7), &elsePart, 7, part({tag(8), "f()"})),
            (text::Lines{tag(7), "if c then", "    " + tag(8), "    f()", tag(9), "elseif d then", "    g()", "end"}));
  // The one-line form needs the then line's tag to be the statement's own.
  EXPECT_EQ(ifLinesAt(fn, cond("c", 7), nullptr, 7, part({tag(7), "break"})), (text::Lines{tag(7), "if c then break end"}));
  EXPECT_EQ(ifLinesAt(fn, cond("c", 7), nullptr, 7, part({tag(8), "break"})),
            (text::Lines{tag(7), "if c then", "    " + tag(8), "    break", "end"}));
}

}  // namespace
}  // namespace mordwyn::decompiler::structure

// Loops on hand-built code: which back jump closes a loop, the line-table
// test that keeps `while true`, repeat loops closed by a conditional test,
// and the back jumps that structuring leaves to the dispatch form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/driver/emit_function.h"
#include "decompiler/function/function_fixture.h"
#include "decompiler/structure/loop_discovery.h"

namespace mordwyn::testing {
namespace {

using decompiler::text::Lines;
using decompiler::structure::LoopInfo;
using decompiler::structure::LoopKind;
namespace op = decompiler::bytecode::op;

// while a do if b then continue end; end, with the back jumps at 1 and 3.
std::vector<std::uint32_t> twoBackJumps() {
  // Word 0 leaves to 4 when r0 is false, since 0 + 1 + 3 = 4. The jump at 1 goes back to 1 + 1 - 2
  // = 0 when r1 is true, and the one at 3 goes back to 3 + 1 - 4 = 0 unconditionally.
  return {ad(op::JUMPIFNOT, 0, 3), ad(op::JUMPIF, 1, -2), abc(op::MOVE, 2, 1), ad(op::JUMPBACK, 0, -4),
          abc(op::RETURN, 0, 1)};
}

// The end of the region is exclusive and decides which back jump counts. Up to 5, the jump at 3 is
// the last one to head 0, which gives a while loop with its exit at 4, and both head and latch are
// listed in continues. Up to 3, just the conditional jump at 1 is left, so the same head gives a
// repeat loop that ends at 2.
TEST(FindLoop, TheLastBackJumpWithinTheRegionIsTheLatch) {
  World w({proto(twoBackJumps(), 4, 2)});
  auto fn = w.fn();
  ASSERT_NE(fn, nullptr);

  std::optional<LoopInfo> whole = decompiler::structure::findLoop(*fn, 0, 5, nullptr);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->kind, LoopKind::whileLoop);
  EXPECT_EQ(whole->latch, 3);
  EXPECT_EQ(whole->exit, 4);
  EXPECT_EQ(whole->continues, (std::vector<int>{0, 3}));

  // A region that ends before the JUMPBACK sees only the conditional one.
  std::optional<LoopInfo> inner = decompiler::structure::findLoop(*fn, 0, 3, nullptr);
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(inner->kind, LoopKind::repeatLoop);
  EXPECT_EQ(inner->latch, 1);
  EXPECT_TRUE(inner->continues.empty());
  EXPECT_EQ(inner->exit, 2);

  // Passing the loop already being walked hides it; otherwise a walk of its body, which starts at
  // the same head, would find the same loop again.
  EXPECT_FALSE(decompiler::structure::findLoop(*fn, 0, 5, &*whole).has_value()) << "the walk inside the loop's own body";
  EXPECT_FALSE(decompiler::structure::findLoop(*fn, 2, 5, nullptr).has_value()) << "no back jump to 2";
  EXPECT_FALSE(decompiler::structure::findLoop(*fn, 0, 1, nullptr).has_value()) << "no back jump ends by 1";
}

TEST(IsWhileTrueByLineInfo, OnLineTables) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> lines;  // per code word of twoBackJumps (head 0, latch 3)
    int pc;
    bool want;
  };
  const std::vector<Case> cases = {
      {"no line table", {}, 1, false},
      {"the latch outside the table", {5, 6, 7}, 1, false},
      {"the latch without a line", {5, 6, 7, 0, 9}, 1, false},
      {"latch above the head", {5, 6, 7, 3, 9}, 1, true},
      {"latch below the head and the test", {5, 6, 7, 8, 9}, 1, false},
      {"latch above the test only", {5, 9, 7, 8, 9}, 1, true},
      {"a head without a line, latch above the test", {0, 6, 7, 4, 9}, 1, true},
      {"a head without a line, the test outside the table", {0, 6, 7, 4, 9}, 7, false},
      {"a table shorter than the code still counts", {5, 6, 7, 2}, 1, true},
  };
  for (const Case& c : cases) {
    Proto p = proto(twoBackJumps(), 4, 2);
    p.lineInfo = c.lines;
    World w({p});
    auto fn = w.fn();
    ASSERT_NE(fn, nullptr);
    // The loop is filled in by hand with the head and latch that findLoop reports for this code,
    // so the line rule is tested apart from discovery.
    LoopInfo loop;
    loop.kind = LoopKind::whileLoop;
    loop.head = 0;
    loop.latch = 3;
    EXPECT_EQ(decompiler::structure::isWhileTrueByLineInfo(*fn, loop, c.pc), c.want) << c.name;
  }
}

struct EmitCase {
  const char* name;
  std::vector<std::uint32_t> code;
  int params;
  bool dispatched;
  std::vector<std::string> lines;  // the function's text when it is structured
};

TEST(LoopEmission, HandBuiltLoops) {
  // The until condition is the opposite of the jump back: JUMPIFNOT repeats while r0 is false,
  // giving until r0. The less-than is negated as a whole because r0 >= r1 would differ for NaN. In
  // the flag case the preparation at 3 skips to 7, past the load at 6, so that load may run only
  // if the body ran. In the copy case r2 starts at 1 outside the loop, which keeps its value right
  // after zero rounds.
  const std::vector<EmitCase> cases = {
      {"the earlier back jump to a while head is a continue", twoBackJumps(), 2, false,
       {"function(r0, r1)", "    while r0 do", "        if r1 then continue end", "    end", "end"}},
      {"a repeat loop closed by a conditional test",
       {ad(op::LOADN, 2, 7), ad(op::JUMPIFNOT, 0, -2), abc(op::RETURN, 2, 2)}, 1, false,
       {"function(r0)", "    local r2", "    repeat", "        r2 = 7", "    until r0", "    return r2", "end"}},
      {"a repeat loop closed by a comparison",
       {abc(op::MOVE, 2, 0), ad(op::JUMPIFLT, 0, -2), 1, abc(op::RETURN, 2, 2)}, 2, false,
       {"function(r0, r1)", "    local r2", "    repeat", "        r2 = r0", "    until not (r0 < r1)", "    return r2",
        "end"}},
      {"a numeric loop whose skip lands past the code after it: a ran flag guards that code",
       {ad(op::LOADN, 0, 3), ad(op::LOADN, 1, 1), ad(op::LOADN, 2, 1), ad(op::FORNPREP, 0, 3), abc(op::MOVE, 4, 2),
        ad(op::FORNLOOP, 0, -2), ad(op::LOADN, 4, 9), abc(op::RETURN, 4, 2)},
       0, false,
       {"function()", "    local r_ran3 = false", "    for r_loop3 = 1, 3 do", "        local r2 = r_loop3",
        "        r_ran3 = true", "    end", "    local r4", "    if r_ran3 then", "        r4 = 9", "    end",
        "    return r4", "end"}},
      {"a loop variable register read after the loop gets a copy",
       {ad(op::LOADN, 0, 3), ad(op::LOADN, 1, 1), ad(op::LOADN, 2, 1), ad(op::FORNPREP, 0, 2), abc(op::MOVE, 4, 2),
        ad(op::FORNLOOP, 0, -2), abc(op::RETURN, 2, 2)},
       0, false,
       {"function()", "    local r2 = 1", "    for r_loop3 = r2, 3 do", "        r2 = r_loop3", "    end", "    return r2",
        "end"}},
      {"a backward JUMPX latch goes to the dispatch form",
       {ad(op::LOADN, 1, 1), ad(op::JUMPIF, 0, 1), jumpx(-3), abc(op::RETURN, 1, 2)}, 1, true, {}},
  };
  for (const EmitCase& c : cases) {
    std::vector<std::uint32_t> code = c.code;
    World w({proto(code, 6, c.params)});
    Result<Lines> text = decompiler::driver::emitPrototype(w.e, 0, false, 0, nullptr);
    ASSERT_TRUE(text.ok()) << c.name << ": " << text.error().message;
    // Emission succeeds in either form, so the counter is what tells them apart. Each case has its
    // own World, so the count covers this function alone.
    EXPECT_EQ(w.e.dispatchedFunctions(), c.dispatched ? 1 : 0) << c.name;
    std::string all;
    for (const std::string& l : *text) all += l + "\n";
    if (!c.dispatched) {
      EXPECT_EQ(*text, c.lines) << c.name << ":\n" << all;
    } else {
      EXPECT_NE(all.find("r_pc"), std::string::npos) << c.name << ":\n" << all;
    }
  }
}

TEST(LoopEmission, ExactModeTagsTheWhileLineWithTheSmallerPositiveLine) {
  struct Case {
    std::vector<std::int64_t> lines;  // per code word of twoBackJumps (head 0, latch 3)
    std::int64_t tag;                 // 0: no tag before the while line
  };
  const std::vector<Case> cases = {
      {{5, 5, 6, 3, 9}, 3},
      {{5, 5, 6, 8, 9}, 5},
      {{0, 5, 6, 8, 9}, 8},
      {{4, 5, 6, 0, 9}, 4},
      {{0, 5, 6, 0, 9}, 0},
  };
  for (const Case& c : cases) {
    Proto p = proto(twoBackJumps(), 4, 2);
    p.lineInfo = c.lines;
    World w({p});
    w.useExact(true);
    Result<Lines> text = decompiler::driver::emitPrototype(w.e, 0, false, 0, nullptr);
    ASSERT_TRUE(text.ok()) << text.error().message;
    std::size_t at = 0;
    while (at < text->size() && (*text)[at] != "    while r0 do") ++at;
    ASSERT_LT(at, text->size()) << "lines " << c.lines[0] << " " << c.lines[3];
    // The function header comes before the loop, so there is a line at this index even when no tag
    // was written.
    const std::string before = (*text)[at - 1];
    if (c.tag > 0) {
      EXPECT_EQ(before, "    " + decompiler::text::makeExactLineTag(c.tag)) << "lines " << c.lines[0] << " " << c.lines[3];
    } else {
      EXPECT_FALSE(decompiler::text::parseExactLineTag(before).has_value()) << "lines " << c.lines[0] << " " << c.lines[3];
    }
  }
}

}  // namespace
}  // namespace mordwyn::testing

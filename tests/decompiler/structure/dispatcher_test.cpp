// The dispatch state machine: block boundaries, for-loop checks, the
// prologue and the tree of block tests.
#include <gtest/gtest.h>

#include "decompiler/structure/dispatcher.h"
#include "dispatch_fake.h"

namespace mordwyn::decompiler::structure {
namespace {

using structuretest::abc;
using structuretest::ad;
using structuretest::DispatchFake;

// Builds dispatchers over small hand-assembled functions and compares the Luau text they generate.
// newDispatcher comes first: it sets the block boundaries, pairs for-loop preparations with their
// latches and refuses code that breaks the loop rules. region then turns a range of words into a
// while loop over r_pc, with a tree of tests like the one switchBlocks returns, and setup writes
// the declarations that this loop relies on. Jump targets follow the Luau rule of word + 1 +
// offset.
Dispatcher mustDispatch(DispatchFake& fn) {
  Result<Dispatcher> d = newDispatcher(fn);
  // GoogleTest's ASSERT macros return without a value, so they can't be used in a function that
  // returns a Dispatcher; the exception fails the calling test and keeps the message.
  if (!d.ok()) throw std::runtime_error(d.error().message);
  return std::move(d).value();
}

// Boundary 1 is the end of the code, one past the last word. The block sets no new r_pc because
// the return leaves the function, and the empty range from 1 to 1 gives no lines at all.
TEST(Dispatcher, SingleReturnIsOneBlock) {
  DispatchFake fn({abc(bytecode::op::RETURN, 0, 1)});
  Dispatcher d = mustDispatch(fn);
  EXPECT_EQ(d.boundaries, (std::set<int>{0, 1}));
  EXPECT_EQ(d.pcVar, "r_pc");
  EXPECT_EQ(d.topVar, "r_top");
  EXPECT_EQ(d.registersVar, "r_registers");
  EXPECT_EQ(d.indexVar, "r_slot");
  Result<text::Lines> body = d.region(0, 1);
  ASSERT_TRUE(body.ok()) << body.error().message;
  EXPECT_EQ(*body, (text::Lines{"while r_pc >= 0 and r_pc < 1 do", "    if r_pc == 0 then", "        return", "    else",
                          "        error(\"Invalid recovered control-flow target\")", "    end", "end"}));
  EXPECT_EQ(d.region(1, 1)->size(), 0u);
}

TEST(Dispatcher, TestInStraightCodeGivesThreeBlocks) {
  // 0 r0 = 1; 1 if not r0 goto 3; 2 r1 = 2; 3 return
  DispatchFake fn({ad(bytecode::op::LOADN, 0, 1), ad(bytecode::op::JUMPIFNOT, 0, 1), ad(bytecode::op::LOADN, 1, 2), abc(bytecode::op::RETURN, 0, 1)});
  Dispatcher d = mustDispatch(fn);
  // The test at 1 adds its fall-through 2 and its target 3. Word 1 itself is no boundary, so the
  // load and the test share block 0. The and/or form can choose the next block because numbers are
  // truthy in Luau, so 3 is never skipped by mistake.
  EXPECT_EQ(d.boundaries, (std::set<int>{0, 2, 3, 4}));
  Result<text::Lines> body = d.region(0, 4);
  ASSERT_TRUE(body.ok()) << body.error().message;
  const text::Lines expected{
      "while r_pc >= 0 and r_pc < 4 do",
      "    if r_pc < 2 then",
      "        if r_pc == 0 then",
      "            -- walk 0 1",
      "            r_pc = (not r_registers[0][1]) and 3 or 2",
      "        else",
      "            error(\"Invalid recovered control-flow target\")",
      "        end",
      "    else",
      "        if r_pc < 3 then",
      "            if r_pc == 2 then",
      "                -- walk 2 3",
      "                r_pc = 3",
      "            else",
      "                error(\"Invalid recovered control-flow target\")",
      "            end",
      "        else",
      "            if r_pc == 3 then",
      "                return",
      "            else",
      "                error(\"Invalid recovered control-flow target\")",
      "            end",
      "        end",
      "    end",
      "end",
  };
  EXPECT_EQ(*body, expected);
}

TEST(Dispatcher, StraightInstructionsShareABlockUntilABoundary) {
  DispatchFake fn({ad(bytecode::op::LOADN, 0, 1), ad(bytecode::op::LOADN, 1, 2), abc(bytecode::op::RETURN, 0, 1)});
  Dispatcher d = mustDispatch(fn);
  Result<text::Lines> one = d.region(0, 3);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ((*one)[2], "        -- walk 0 1");
  EXPECT_EQ((*one)[3], "        -- walk 1 2");
  EXPECT_EQ((*one)[4], "        return");

  // Boundaries are read when region runs, so one added after construction still splits the code.
  // Block 0 now ends at word 1 without a jump and must hand over with r_pc = 1; the extra tree
  // level indents its lines by four more spaces.
  d.boundaries.insert(1);
  Result<text::Lines> two = d.region(0, 3);
  ASSERT_TRUE(two.ok());
  EXPECT_EQ((*two)[1], "    if r_pc < 1 then");
  EXPECT_EQ((*two)[4], "            r_pc = 1");
}

TEST(Dispatcher, BoundaryInsideAnAuxWordFails) {
  // 0 GETIMPORT r0 (AUX at 1); 2 return
  DispatchFake fn({ad(bytecode::op::GETIMPORT, 0, 0), 0, abc(bytecode::op::RETURN, 0, 1)});
  Dispatcher d = mustDispatch(fn);
  // Construction accepts this code; the range is what fails, since it starts at word 1, which
  // holds the AUX of the GETIMPORT and not an instruction.
  Result<text::Lines> body = d.region(1, 3);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().message, "Invalid block boundary at word 1");
  EXPECT_FALSE(body.error().isUnstructured());
}

TEST(Dispatcher, JumpsMayLeaveANumericLoopButNeverEnterIt) {
  struct Case {
    std::vector<std::uint32_t> code;
    std::string error;  // "" when accepted
  };
  // In the first case the preparation at 4 is skipped by the jump from 3, so the body would run
  // with counters that were not prepared; the message names the jumping word, not the target. In
  // the second, the preparation at 3 exits to 8, which puts the latch one word earlier, at 7.
  const Case cases[] = {
      // 3 jumps into the body at 5 from outside the loop.
      {{ad(bytecode::op::LOADN, 0, 3), ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::LOADN, 2, 1), ad(bytecode::op::JUMP, 0, 1), ad(bytecode::op::FORNPREP, 0, 2),
        ad(bytecode::op::LOADN, 3, 0), ad(bytecode::op::FORNLOOP, 0, -2), abc(bytecode::op::RETURN, 0, 1)},
       "Branch enters an inactive for-loop body at word 3"},
      // 5 breaks to the exit at 8 and 6 continues at the latch 7.
      {{ad(bytecode::op::LOADN, 0, 3), ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::LOADN, 2, 1), ad(bytecode::op::FORNPREP, 0, 4),
        ad(bytecode::op::JUMPIFNOT, 2, 1), ad(bytecode::op::JUMP, 0, 2), ad(bytecode::op::JUMP, 0, 0), ad(bytecode::op::FORNLOOP, 0, -4),
        abc(bytecode::op::RETURN, 0, 1)},
       ""},
  };
  for (const Case& c : cases) {
    DispatchFake fn(c.code);
    Result<Dispatcher> d = newDispatcher(fn);
    if (c.error.empty()) {
      ASSERT_TRUE(d.ok()) << d.error().message;
      ASSERT_EQ(d->loops.size(), 1u);
      EXPECT_EQ(d->loops.at(3).pc, 7);
      // Word 3 starts a block although no jump lands on it, because it holds the preparation; 8 is
      // the loop's exit.
      EXPECT_TRUE(d->boundaries.contains(3) && d->boundaries.contains(8));
    } else {
      ASSERT_FALSE(d.ok());
      EXPECT_EQ(d.error().message, c.error);
    }
  }
}

// A latch normally jumps to the word after its preparation, but it may also go where that word
// leads. In the first case the body starts at 4 with a jump to 5, so a latch at 5 that targets 5
// is accepted. In the last case word 4 is a load, which such a latch would skip, so the loop is
// refused and the message names the preparation.
TEST(Dispatcher, LatchesThreadedThroughALeadingJump) {
  // The counters of a loop over registers 0..2, prepared at 3.
  const std::vector<std::uint32_t> counters{ad(bytecode::op::LOADN, 0, 3), ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::LOADN, 2, 1)};
  auto with = [&](std::vector<std::uint32_t> rest) {
    std::vector<std::uint32_t> code = counters;
    code.insert(code.end(), rest.begin(), rest.end());
    return code;
  };
  struct Case {
    const char* what;
    std::vector<std::uint32_t> code;
    int prep, latch;  // latch -1: refused
  };
  const Case cases[] = {
      {"a leading continue: the latch jumps onto itself",
       with({ad(bytecode::op::FORNPREP, 0, 2), ad(bytecode::op::JUMP, 0, 0), ad(bytecode::op::FORNLOOP, 0, -1), abc(bytecode::op::RETURN, 0, 1)}), 3, 5},
      {"a leading break: the latch jumps to the exit",
       with({ad(bytecode::op::FORNPREP, 0, 2), ad(bytecode::op::JUMP, 0, 1), ad(bytecode::op::FORNLOOP, 0, 0), abc(bytecode::op::RETURN, 0, 1)}), 3, 5},
      {"a leading return copied from the exit",
       with({ad(bytecode::op::FORNPREP, 0, 2), abc(bytecode::op::RETURN, 0, 1), ad(bytecode::op::FORNLOOP, 0, 0), abc(bytecode::op::RETURN, 0, 1)}), 3, 5},
      {"a generic loop with a leading continue",
       {ad(bytecode::op::FORGPREP, 0, 1), ad(bytecode::op::JUMP, 0, 0), ad(bytecode::op::FORGLOOP, 0, -1), 1, abc(bytecode::op::RETURN, 0, 1)}, 0, 2},
      {"a latch past a body instruction",
       with({ad(bytecode::op::FORNPREP, 0, 2), ad(bytecode::op::LOADN, 4, 1), ad(bytecode::op::FORNLOOP, 0, -1), abc(bytecode::op::RETURN, 0, 1)}), 3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DispatchFake fn(c.code);
    Result<Dispatcher> d = newDispatcher(fn);
    if (c.latch < 0) {
      ASSERT_FALSE(d.ok());
      EXPECT_EQ(d.error().message, "Invalid for-loop latch at word " + std::to_string(c.prep));
      continue;
    }
    ASSERT_TRUE(d.ok()) << d.error().message;
    ASSERT_TRUE(d->loops.contains(c.prep));
    EXPECT_EQ(d->loops.at(c.prep).pc, c.latch);
    EXPECT_TRUE(d->boundaries.contains(d->loops.at(c.prep).nextPC));
  }
}

// A generic preparation jumps to its latch, where a numeric one jumps to the word after it. Here 0
// + 1 + 1 gives 2, and the opcode found there decides the refusal.
TEST(Dispatcher, GenericPrepNeedsItsOwnLatch) {
  // 0 FORGPREP r0 -> 2, which is a JUMP, not a FORGLOOP.
  DispatchFake fn({ad(bytecode::op::FORGPREP, 0, 1), ad(bytecode::op::LOADN, 4, 1), ad(bytecode::op::JUMP, 0, 0), abc(bytecode::op::RETURN, 0, 1)});
  Result<Dispatcher> d = newDispatcher(fn);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().message, "Invalid for-loop latch at word 0");
}

TEST(Dispatcher, SetupDeclaresCellsParametersAndState) {
  {
    DispatchFake fn({abc(bytecode::op::RETURN, 0, 1)}, 0);
    Dispatcher d = mustDispatch(fn);
    Result<text::Lines> s = d.setup();
    ASSERT_TRUE(s.ok());
    // With no registers the bounds 0 and -1 make the Luau loop run zero times, so no cell is
    // created.
    EXPECT_EQ(*s, (text::Lines{"local r_registers = {}", "for r_slot = 0, -1 do", "    r_registers[r_slot] = {}", "end",
                         "local r_pc = 0; local r_top = 0"}));
    Result<text::Lines> body = d.region(0, 1);
    ASSERT_TRUE(body.ok());
  }
  {
    DispatchFake fn({abc(bytecode::op::RETURN, 0, 1)}, 3, 2);
    fn.frame().base = 4;
    Dispatcher d = mustDispatch(fn);
    Result<text::Lines> s = d.setup();
    ASSERT_TRUE(s.ok());
    // The base of 4 shifts the parameter names to r4 and r5, while the cells still count from 0.
    // The cells must exist before the parameters are stored in them, and r_top starts at the
    // register count.
    EXPECT_EQ(*s, (text::Lines{"local r_registers = {}", "for r_slot = 0, 2 do", "    r_registers[r_slot] = {}", "end",
                         "r_registers[0][1] = r4", "r_registers[1][1] = r5", "local r_pc = 0; local r_top = 3"}));
  }
}

// Four blocks split at the third, 7, and each half splits again, so a lookup takes two comparisons
// and one equality test. The leaf needs that equality test: a stray 5 passes as below 7 and not
// below 3, and without it would run block 3 instead of raising the error.
TEST(Dispatcher, SwitchBlocksIsABalancedSearch) {
  DispatchFake fn({abc(bytecode::op::RETURN, 0, 1)});
  Dispatcher d = mustDispatch(fn);
  const std::vector<DispatchBlock> blocks{{0, {"a"}}, {3, {"b"}}, {7, {"c"}}, {9, {"d"}}};
  const std::string err = "error(\"Invalid recovered control-flow target\")";
  const text::Lines expected{
      "if r_pc < 7 then",
      "    if r_pc < 3 then",
      "        if r_pc == 0 then", "            a", "        else", "            " + err, "        end",
      "    else",
      "        if r_pc == 3 then", "            b", "        else", "            " + err, "        end",
      "    end",
      "else",
      "    if r_pc < 9 then",
      "        if r_pc == 7 then", "            c", "        else", "            " + err, "        end",
      "    else",
      "        if r_pc == 9 then", "            d", "        else", "            " + err, "        end",
      "    end",
      "end",
  };
  EXPECT_EQ(d.switchBlocks(blocks), expected);
}

}  // namespace
}  // namespace mordwyn::decompiler::structure

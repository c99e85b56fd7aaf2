// The rows of single-instruction translation in the dispatch form, on
// hand-built instructions (prefix "r", stack size 8).
#include <gtest/gtest.h>

#include <algorithm>

#include "decompiler/structure/dispatcher.h"
#include "dispatch_fake.h"

namespace mordwyn::decompiler::structure {
namespace {

using structuretest::abc;
using structuretest::ad;
using structuretest::DispatchFake;

// Translates single instructions with the Dispatcher and compares the Lua lines, the next pc and
// whether the step ends the straight run. In this form a register is a cell read as
// r_registers[n][1], and a branch assigns r_pc instead of jumping. translateFirst builds a
// DispatchFake and a Dispatcher, adds boundaries, calls instruction and returns the step with the
// walked ranges and helpers. kArgs1 and storeLines give the expected text for open lists, whose
// length is known only at run time through r_top, the slot after the last value.
const text::Lines kArgs1{"assert(r_top >= 1, \"Invalid recovered dynamic stack\")", "r_args = {}",
                   "for r_slot = 1, r_top - 1 do", "    r_args[r_slot - 1 + 1] = r_registers[r_slot][1]", "end"};

// Slots below the stack size 8 are written into their existing cells; slots from 8 up get a new
// cell. With base 2 and seven values the slots are 2 to 8, so the last one makes a new cell and
// r_top becomes 2 + 7 = 9.
text::Lines storeLines(int base) {
  return {"for r_slot = 1, r_multi.n do",
          format("    if %d + r_slot - 1 < 8 then", base),
          format("        r_registers[%d + r_slot - 1][1] = r_multi[r_slot]", base),
          "    else",
          format("        r_registers[%d + r_slot - 1] = {r_multi[r_slot]}", base),
          "    end",
          "end",
          format("r_top = %d + r_multi.n", base)};
}

// Takes a by value, so appending leaves a shared constant such as kArgs1 unchanged.
text::Lines concat(text::Lines a, const text::Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The first instruction of code, translated inside the range [0, end of code).
struct Outcome {
  Result<DispatchStep> step;
  std::vector<std::pair<int, int>> walked;
  std::vector<std::string> helpers;
};

Outcome translateFirst(std::vector<std::uint32_t> code, int at = 0, std::set<int> extraBoundaries = {},
                       bool variadic = false) {
  DispatchFake fn(std::move(code));
  fn.bc.protos[0].variadic = variadic;
  Result<Dispatcher> d = newDispatcher(fn);
  // A failed build comes back as the step's error, so a row that expects an error accepts it from
  // either stage.
  if (!d.ok()) return {d.takeError(), {}, {}};
  // Marks a branch target without needing code that jumps there; it has to come before the call to
  // instruction, whose result depends on it.
  for (int b : extraBoundaries) d->boundaries.insert(b);
  const bytecode::Instruction* ins = fn.f.instructions.get(at);
  Result<DispatchStep> step = d->instruction(static_cast<int>(fn.proto().code.size()), *ins);
  return {std::move(step), fn.walked, fn.ledger().helpers()};
}

TEST(DispatchInstruction, RowsGiveTheirLines) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> code;
    text::Lines lines;
    // The pc after the words the step used, AUX words included: 3 for a NAMECALL, its AUX word and
    // the CALL at 2.
    int next;
    // True where the lines return or set r_pc, so control does not simply run on into the code at
    // next.
    bool terminated;
  };
  // JUMPIFLT at 0 goes to 0 + 1 + 2 = 3 when true and otherwise to 2, past its AUX word. A call's
  // B and C are one more than its arguments and results, so 3 and 3 mean two of each, and 0 means
  // an open list. An open list may be empty: with r_top 1 the assertion holds, the copy loop does
  // not run and table.unpack(r_args, 1, 0) gives nothing. SETLIST's AUX word 4 is the first index,
  // so r_slot 1 is stored at 4 + 1 - 1 = 4.
  const Case cases[] = {
      {"less-than test", {ad(bytecode::op::JUMPIFLT, 0, 2), 1, abc(bytecode::op::RETURN, 0, 1), abc(bytecode::op::RETURN, 0, 1)},
       {"r_pc = (r_registers[0][1] < r_registers[1][1]) and 3 or 2"}, 2, true},
      {"constant test", {ad(bytecode::op::JUMPXEQKS, 0, 2), 0x80000003u, abc(bytecode::op::RETURN, 0, 1), abc(bytecode::op::RETURN, 0, 1)},
       {"r_pc = (r_registers[0][1] ~= \"k3\") and 3 or 2"}, 2, true},
      {"jump", {ad(bytecode::op::JUMP, 0, 1), abc(bytecode::op::RETURN, 0, 1), abc(bytecode::op::RETURN, 0, 1)}, {"r_pc = 2"}, 1, true},
      {"load without skip", {abc(bytecode::op::LOADB, 1, 0, 0), abc(bytecode::op::RETURN, 0, 1)}, {"r_registers[1][1] = false"}, 1, false},
      {"load with skip",
       {abc(bytecode::op::LOADB, 1, 1, 2), abc(bytecode::op::RETURN, 0, 1), abc(bytecode::op::RETURN, 0, 1), abc(bytecode::op::RETURN, 0, 1)},
       {"r_registers[1][1] = true", "r_pc = 3"}, 1, true},
      {"call without results", {abc(bytecode::op::CALL, 2, 1, 1), abc(bytecode::op::RETURN, 0, 1)}, {"r_registers[2][1]()", "r_top = 8"},
       1, false},
      {"call with fixed lists",
       {abc(bytecode::op::CALL, 0, 3, 3), abc(bytecode::op::RETURN, 0, 1)},
       {"r_registers[0][1], r_registers[1][1] = r_registers[0][1](r_registers[1][1], r_registers[2][1])", "r_top = 8"},
       1, false},
      {"call with open arguments", {abc(bytecode::op::CALL, 0, 0, 1), abc(bytecode::op::RETURN, 0, 1)},
       concat(kArgs1, {"r_registers[0][1](table.unpack(r_args, 1, r_top - 1))", "r_top = 8"}), 1, false},
      {"call with open results", {abc(bytecode::op::CALL, 2, 1, 0), abc(bytecode::op::RETURN, 0, 1)},
       concat({"r_multi = table.pack(r_registers[2][1]())"}, storeLines(2)), 1, false},
      {"method call pair", {abc(bytecode::op::NAMECALL, 0, 3, 0), 5, abc(bytecode::op::CALL, 0, 3, 2), abc(bytecode::op::RETURN, 0, 1)},
       {"r_registers[1][1] = r_registers[3][1]", "r_registers[0][1] = r_registers[1][1]:Method(r_registers[2][1])",
        "r_top = 8"},
       3, false},
      {"return nothing", {abc(bytecode::op::RETURN, 0, 1)}, {"return"}, 1, true},
      {"return two", {abc(bytecode::op::RETURN, 3, 3)}, {"return r_registers[3][1], r_registers[4][1]"}, 1, true},
      {"return open list", {abc(bytecode::op::RETURN, 1, 0)},
       concat(kArgs1, {"return table.unpack(r_args, 1, r_top - 1)"}), 1, true},
      {"setlist open",
       {abc(bytecode::op::SETLIST, 0, 1, 0), 4, abc(bytecode::op::RETURN, 0, 1)},
       {"assert(r_top >= 1, \"Invalid recovered dynamic stack\")", "for r_slot = 1, r_top - 1 do",
        "    r_registers[0][1][4 + r_slot - 1] = r_registers[r_slot][1]", "end", "r_top = 8"},
       2, false},
  };
  for (const Case& c : cases) {
    Outcome o = translateFirst(c.code);
    ASSERT_TRUE(o.step.ok()) << c.what << ": " << o.step.error().message;
    EXPECT_EQ(o.step->lines, c.lines) << c.what;
    EXPECT_EQ(o.step->next, c.next) << c.what;
    EXPECT_EQ(o.step->terminated, c.terminated) << c.what;
  }
}

TEST(DispatchInstruction, OpenVarargsNeedAVariadicFunction) {
  // B = 0 asks for all the varargs, an open list stored from r2 on; the same code must fail when
  // the function is not variadic.
  const std::vector<std::uint32_t> code{abc(bytecode::op::GETVARARGS, 2, 0), abc(bytecode::op::RETURN, 0, 1)};
  Outcome o = translateFirst(code, 0, {}, true);
  ASSERT_TRUE(o.step.ok()) << o.step.error().message;
  EXPECT_EQ(o.step->lines, concat({"r_multi = table.pack(...)"}, storeLines(2)));
  // The lines use r_multi, so the ledger has to list that helper.
  EXPECT_TRUE(std::find(o.helpers.begin(), o.helpers.end(), "multi") != o.helpers.end());
  Outcome fixed = translateFirst(code, 0, {}, false);
  ASSERT_FALSE(fixed.step.ok());
  EXPECT_EQ(fixed.step.error().message, "GETVARARGS in a non-variadic function");
}

TEST(DispatchInstruction, ErrorsNameTheInstruction) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> code;
    std::set<int> boundaries;
    std::string error;
  };
  // The CALL at word 2 must use the NAMECALL's register 0, and B = 1 leaves no argument for self.
  // RETURN with A = 7 and B = 3 reads r7 and r8, but a stack of 8 ends at r7. The row with an
  // empty error must succeed, its AUX word 1 read as true.
  const Case cases[] = {
      {"LOADB with B = 2", {abc(bytecode::op::LOADB, 1, 2, 0), abc(bytecode::op::RETURN, 0, 1)}, {}, "Invalid LOADB at word 0"},
      {"NAMECALL with another CALL", {abc(bytecode::op::NAMECALL, 0, 3, 0), 5, abc(bytecode::op::CALL, 1, 2, 1), abc(bytecode::op::RETURN, 0, 1)},
       {}, "NAMECALL without matching CALL at word 0"},
      {"NAMECALL split", {abc(bytecode::op::NAMECALL, 0, 3, 0), 5, abc(bytecode::op::CALL, 0, 2, 1), abc(bytecode::op::RETURN, 0, 1)}, {2},
       "Branch splits NAMECALL/CALL at word 0"},
      {"NAMECALL without self", {abc(bytecode::op::NAMECALL, 0, 3, 0), 5, abc(bytecode::op::CALL, 0, 1, 1), abc(bytecode::op::RETURN, 0, 1)}, {},
       "Invalid call argument count at word 2"},
      {"register past the frame", {abc(bytecode::op::RETURN, 7, 3)}, {}, "Invalid register 8 (stack size 8)"},
      {"boolean constant test", {ad(bytecode::op::JUMPXEQKB, 0, 2), 1, abc(bytecode::op::RETURN, 0, 1), abc(bytecode::op::RETURN, 0, 1)}, {}, ""},
  };
  for (const Case& c : cases) {
    Outcome o = translateFirst(c.code, 0, c.boundaries);
    if (c.error.empty()) {
      ASSERT_TRUE(o.step.ok()) << c.what;
      EXPECT_EQ(o.step->lines, text::Lines{"r_pc = (r_registers[0][1] == true) and 3 or 2"}) << c.what;
      continue;
    }
    ASSERT_FALSE(o.step.ok()) << c.what;
    EXPECT_EQ(o.step.error().message, c.error) << c.what;
    EXPECT_FALSE(o.step.error().isUnstructured()) << c.what;
  }
}

TEST(DispatchInstruction, OtherInstructionsGoThroughTheWalker) {
  bytecode::Proto child = testing::proto({abc(bytecode::op::RETURN, 0, 1)}, 1);
  // One upvalue in the child goes with one CAPTURE word, so the closure and its capture fill the
  // range [0, 2) that is walked as a whole.
  child.upvalues = 1;
  const std::vector<std::uint32_t> code{ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::CAPTURE, 0, 1), abc(bytecode::op::RETURN, 0, 1)};
  DispatchFake fn(code, 8, 0, {child});
  {
    Dispatcher d = std::move(newDispatcher(fn)).value();
    Result<DispatchStep> step = d.instruction(3, *fn.f.instructions.get(0));
    ASSERT_TRUE(step.ok()) << step.error().message;
    EXPECT_EQ(step->next, 2);
    EXPECT_EQ(fn.walked, (std::vector<std::pair<int, int>>{{0, 2}}));
  }
  {
    Dispatcher d = std::move(newDispatcher(fn)).value();
    // A target on the CAPTURE at word 1 would let control enter between the closure and its
    // capture, so the step has to fail.
    d.boundaries.insert(1);
    Result<DispatchStep> step = d.instruction(3, *fn.f.instructions.get(0));
    ASSERT_FALSE(step.ok());
    EXPECT_EQ(step.error().message, "Branch splits closure captures at word 0");
  }
}

TEST(DispatchInstruction, GenericLoopCopiesItsFirstVariable) {
  // 0 FORGPREP r0 -> 2; 1 r5 = 1; 2 FORGLOOP r0 -> 1 (two variables); 4 return
  const std::vector<std::uint32_t> code{ad(bytecode::op::FORGPREP, 0, 1), ad(bytecode::op::LOADN, 5, 1), ad(bytecode::op::FORGLOOP, 0, -2), 2,
                                        abc(bytecode::op::RETURN, 0, 1)};
  Outcome o = translateFirst(code);
  ASSERT_TRUE(o.step.ok()) << o.step.error().message;
  // r_pc starts at the exit, 4, for a loop that runs no round. Each round starts the body at 1;
  // reaching 2, the FORGLOOP, leads to the next round, while another target breaks out with r_pc
  // kept. After the loop, 2 means the iterator ran out and becomes 4. The first variable is stored
  // twice, in the control register r2 and in r3.
  const text::Lines expected{
      "r_pc = 4",
      "for r_loop0_0, r_loop0_1 in r_registers[0][1], r_registers[1][1], r_registers[2][1] do",
      "    r_top = 8",
      "    r_registers[2][1] = r_loop0_0",
      "    r_registers[3][1] = r_loop0_0",
      "    r_registers[4][1] = r_loop0_1",
      "    r_pc = 1",
      "    while r_pc >= 1 and r_pc < 2 do",
      "        if r_pc == 1 then",
      "            -- walk 1 2",
      "            r_pc = 2",
      "        else",
      "            error(\"Invalid recovered control-flow target\")",
      "        end",
      "    end",
      "    if r_pc ~= 2 then break end",
      "end",
      "if r_pc == 2 then r_pc = 4 end",
  };
  EXPECT_EQ(o.step->lines, expected);
  EXPECT_EQ(o.step->next, 4);
  EXPECT_TRUE(o.step->terminated);
}

TEST(DispatchInstruction, EmptyNumericBodyNeverBreaks) {
  // 3 FORNPREP r0 -> 5; 4 FORNLOOP r0 -> 4; 5 return
  const std::vector<std::uint32_t> code{ad(bytecode::op::LOADN, 0, 3), ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::LOADN, 2, 1),
                                        ad(bytecode::op::FORNPREP, 0, 1), ad(bytecode::op::FORNLOOP, 0, -1), abc(bytecode::op::RETURN, 0, 1)};
  Outcome o = translateFirst(code, 3);
  ASSERT_TRUE(o.step.ok()) << o.step.error().message;
  // The FORNLOOP at 4 jumps to 4 + 1 - 1 = 4, itself, so the body range is empty and no inner
  // while is written. r_pc is set to 4 just before the check, so the break is not taken. With
  // limit 3, step 1 and start 1 the loop runs for 1, 2 and 3, and then r_pc goes from 4 to 5.
  const text::Lines expected{
      "r_pc = 5",
      "for r_loop3 = r_registers[2][1], r_registers[0][1], r_registers[1][1] do",
      "    r_registers[2][1] = r_loop3",
      "    r_pc = 4",
      "    if r_pc ~= 4 then break end",
      "end",
      "if r_pc == 4 then r_pc = 5 end",
  };
  EXPECT_EQ(o.step->lines, expected);
  EXPECT_EQ(o.step->next, 5);
}

}  // namespace
}  // namespace mordwyn::decompiler::structure

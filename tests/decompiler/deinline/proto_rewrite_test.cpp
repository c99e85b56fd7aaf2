// Replacing matched windows by calls: the call sequence, constants for the
// arguments, jumps and skips moved with the code, debug ranges, the opcode
// encoding, and giving up without a trace when a jump lands in a window.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "deinline_code.h"
#include "decompiler/bytecode/decode.h"
#include "decompiler/deinline/deinline_apply.h"

namespace mordwyn::decompiler::deinline {
namespace {

using namespace mordwyn::testing;

// Builds a two-prototype program, describes by hand which stretch of main is an inlined copy of
// the callee, applies the rewrite in place and compares the new code word for word. Each test
// makes the caller first, then its windows with their arguments, then runs the analysis and the
// rewrite through one helper, which returns the prototypes that changed. Positions in a window
// refer to the code before the rewrite. The closure stays in r0 and main has 8 registers, so call
// sequences are built from r8 upwards.
ParamArg regArg(int r) { return ParamArg{false, r, bytecode::Constant{}}; }
// The flag selects which of the other two fields counts; the register 0 here is a filler, not a
// use of r0.
ParamArg constArg(bytecode::Constant k) { return ParamArg{true, 0, std::move(k)}; }

// Prototype 0 is the callee, created by main (prototype 1) into r0.
bytecode::Bytecode withCaller(std::vector<std::uint32_t> mainCode, int calleeParams) {
  bytecode::Proto callee = proto({abc(bytecode::op::RETURN, 0, 1)}, 8, calleeParams);
  callee.lineDefined = 1;
  // The DUPCLOSURE in front shifts the given code by one, so its first word is at position 1.
  // Relative jumps within it are not affected.
  bytecode::Proto main = proto(code({w(ad(bytecode::op::DUPCLOSURE, 0, 0)), mainCode}), 8, 0);
  // This has to be constant 0, the operand of the DUPCLOSURE; constants that a test adds start at
  // 1.
  main.constants.push_back(bytecode::ClosureConstant{0});
  // One line for each code word, different from the 9 that a window carries, so inserted words can
  // be told apart from kept ones.
  main.lineInfo.assign(main.code.size(), 5);
  bytecode::Bytecode bc = bytecodeOf({callee, main});
  bc.main = 1;
  return bc;
}

// The window runs from start up to but not including exit. A dest of -1 means that no register
// takes the result.
InlineMatch window(int start, int exit, std::vector<ParamArg> args, int nrets, int dest) {
  InlineMatch m;
  m.caller = 1;
  m.callee = 0;
  m.startPC = start;
  m.exitPC = exit;
  m.paramArgs = std::move(args);
  m.nrets = nrets;
  m.destReg = dest;
  m.callLine = 9;
  return m;
}

std::set<int> apply(bytecode::Bytecode& bc, std::vector<InlineMatch> matches, bool roblox = false) {
  // The analysis describes the code as it is before the rewrite, so it has to be made anew for
  // each call and with the same encoding flag.
  auto infos = analyzeForDeinlineWithDecoded(bc, roblox, bytecode::DecodedProgram{});
  if (!infos) throw std::runtime_error("analysis failed");
  return applyDeinlineMatches(bc, *infos, {{1, std::move(matches)}}, roblox);
}

// main: 0 DUPCLOSURE, 1 JUMPIFNOT r1 -> 5, [2 LOADN, 3 ADD, 4 MOVE] window,
// 5 LOADB r5 0 +1 -> 7, 6 LOADB r5 1, 7 JUMPBACK -> 2, 8 RETURN.
std::vector<std::uint32_t> sampleCode() {
  // Offsets count from the next position: JUMPIFNOT at 1 with 3 goes to 5, the exit of the window,
  // and JUMPBACK at 7 with -6 goes to 2, its start. Both ends of a window are valid targets.
  return {ad(bytecode::op::JUMPIFNOT, 1, 3), ad(bytecode::op::LOADN, 2, 1), abc(bytecode::op::ADD, 3, 2, 2), abc(bytecode::op::MOVE, 4, 3),
          abc(bytecode::op::LOADB, 5, 0, 1), abc(bytecode::op::LOADB, 5, 1), ad(bytecode::op::JUMPBACK, 0, -6), abc(bytecode::op::RETURN, 0, 1)};
}

TEST(ProtoRewrite, CallSequenceJumpsAndSkips) {
  bytecode::Bytecode bc = withCaller(sampleCode(), 4);
  const auto changed = apply(bc, {window(2, 5, {constArg(num(1)), constArg(bytecode::BoolConstant{true}),
                                                constArg(bytecode::NilConstant{}), constArg(bytecode::NilConstant{})},
                                         1, 4)});
  // The callee is only called, not changed, so it is not reported.
  EXPECT_EQ(changed, std::set<int>{1});
  // Three words become five, so the code after the window moves by 2. The exit goes from 5 to 7,
  // which makes the JUMPIFNOT offset 7 - 2 = 5; JUMPBACK moves to 9 and still reaches the window's
  // start at 2 with 2 - 10 = -8. CALL has B = 3 for two arguments and C = 2 for one result.
  const std::vector<std::uint32_t> expected = {
      ad(bytecode::op::DUPCLOSURE, 0, 0), ad(bytecode::op::JUMPIFNOT, 1, 5),
      // the closure from its register, two arguments (the trailing nils dropped), the call, the result
      abc(bytecode::op::MOVE, 8, 0), ad(bytecode::op::LOADN, 9, 1), abc(bytecode::op::LOADB, 10, 1, 0), abc(bytecode::op::CALL, 8, 3, 2), abc(bytecode::op::MOVE, 4, 8),
      abc(bytecode::op::LOADB, 5, 0, 1), abc(bytecode::op::LOADB, 5, 1), ad(bytecode::op::JUMPBACK, 0, -8), abc(bytecode::op::RETURN, 0, 1)};
  const bytecode::Proto& p = bc.protos[1];
  EXPECT_EQ(p.code, expected);
  EXPECT_EQ(p.lineInfo, (std::vector<std::int64_t>{5, 5, 9, 9, 9, 9, 9, 5, 5, 5, 5}));
  // The old size, two arguments and the closure; the dropped nils need no registers.
  EXPECT_EQ(p.stackSize, 8 + 2 + 1);
}

TEST(ProtoRewrite, RobloxEncodingWritesEncodedOpcodes) {
  auto encode = [](std::vector<std::uint32_t> words) {
    // Only the low byte holds the opcode. This code has no AUX words, so changing each word is
    // right; an AUX word would be damaged by it.
    for (auto& word : words) word = (word & ~0xFFu) | bytecode::encodeRobloxOpcode(static_cast<int>(word & 0xFF));
    return words;
  };
  bytecode::Bytecode plain = withCaller(sampleCode(), 1);
  bytecode::Bytecode roblox = plain;
  roblox.protos[0].code = encode(roblox.protos[0].code);
  roblox.protos[1].code = encode(roblox.protos[1].code);
  apply(plain, {window(2, 5, {regArg(1)}, 1, 4)});
  EXPECT_EQ(apply(roblox, {window(2, 5, {regArg(1)}, 1, 4)}, true), std::set<int>{1});
  // The operands must match the plain rewrite too, so encoding the plain result gives the expected
  // words.
  EXPECT_EQ(roblox.protos[1].code, encode(plain.protos[1].code));
}

TEST(ProtoRewrite, ArgumentConstants) {
  bytecode::Bytecode bc = withCaller({ad(bytecode::op::LOADN, 2, 1), abc(bytecode::op::RETURN, 0, 1), abc(bytecode::op::RETURN, 0, 1)}, 7);
  bc.protos[1].constants.push_back(num(2.5));  // index 1, reused
  bc.protos[1].lineInfo.assign(bc.protos[1].code.size(), 5);
  // LOADN carries a signed 16-bit integer, so 32767 and -32768 fit and 32768 needs a constant.
  // Negative zero would lose its sign as an integer, and NaN has no integer form, so both become
  // constants as well.
  const std::vector<ParamArg> args = {constArg(num(2.5)),   constArg(num(-0.0)),  constArg(num(32768)),
                                      constArg(num(std::numeric_limits<double>::quiet_NaN())),
                                      constArg(num(32767)), constArg(num(-32768)), constArg(str("new"))};
  // Two windows, each one instruction, the second also passing "new".
  auto second = window(2, 3, {constArg(str("new"))}, 0, -1);
  apply(bc, {window(1, 2, args, 0, -1), second});
  const bytecode::Proto& p = bc.protos[1];
  ASSERT_EQ(p.constants.size(), 6u);  // closure, 2.5, -0, 32768, NaN, "new"
  // No result is taken, so C is 1 and no MOVE follows the CALL. B is 8 for seven arguments.
  const std::vector<std::uint32_t> firstCall = {
      abc(bytecode::op::MOVE, 8, 0),        ad(bytecode::op::LOADK, 9, 1),         ad(bytecode::op::LOADK, 10, 2), ad(bytecode::op::LOADK, 11, 3),
      ad(bytecode::op::LOADK, 12, 4),       ad(bytecode::op::LOADN, 13, 32767),    ad(bytecode::op::LOADN, 14, -32768),
      ad(bytecode::op::LOADK, 15, 5),       abc(bytecode::op::CALL, 8, 8, 1)};
  ASSERT_GE(p.code.size(), 1 + firstCall.size() + 3);
  EXPECT_EQ(std::vector<std::uint32_t>(p.code.begin() + 1, p.code.begin() + 1 + static_cast<long>(firstCall.size())),
            firstCall);
  // The first call takes positions 1 to 9, the second starts with its MOVE at 10, and this is its
  // argument at 11.
  EXPECT_EQ(p.code[1 + firstCall.size() + 1], ad(bytecode::op::LOADK, 9, 5));  // "new" appended once
  // The larger call decides the size: the first needs 7 + 1 registers, the second 1 + 1, and both
  // start at r8.
  EXPECT_EQ(p.stackSize, 8 + 7 + 1);
}

// local r = a < b ends in LOADB r 0 +1; LOADB r 1. A window on the second
// LOADB alone (an inlined `return true`) must still be skipped as a whole.
TEST(ProtoRewrite, SkipOverAWindowLandsAfterTheCall) {
  bytecode::Bytecode bc = withCaller({abc(bytecode::op::LOADB, 5, 0, 1), abc(bytecode::op::LOADB, 5, 1), abc(bytecode::op::RETURN, 5, 2)}, 0);
  apply(bc, {window(2, 3, {}, 1, 5)});
  // The window at 2 becomes three words and RETURN moves from 3 to 5, so the skip is 5 - 2 = 3. A
  // skip left at 1 would land on the CALL at 3, before r8 holds the closure.
  const std::vector<std::uint32_t> expected = {ad(bytecode::op::DUPCLOSURE, 0, 0), abc(bytecode::op::LOADB, 5, 0, 3), abc(bytecode::op::MOVE, 8, 0),
                                               abc(bytecode::op::CALL, 8, 1, 2),    abc(bytecode::op::MOVE, 5, 8),     abc(bytecode::op::RETURN, 5, 2)};
  EXPECT_EQ(bc.protos[1].code, expected);
}

TEST(ProtoRewrite, DebugRangesFollowTheCode) {
  bytecode::Bytecode bc = withCaller(sampleCode(), 1);
  auto& main = bc.protos[1];
  // The fields after the name are start, end and register. The window grows from three words to
  // four, so positions from 5 on move by 1: "after" goes from 5..8 to 6..9. "inside" starts within
  // the window, where no old instruction is left, and is dropped.
  main.locVars = {{"outer", 1, 9, 1}, {"inside", 3, 5, 3}, {"after", 5, 8, 5}};
  main.localTypes = {{"number", 1, 1, 8}, {"number", 3, 3, 1}};  // start and length
  apply(bc, {window(2, 5, {regArg(1)}, 1, 4)});
  const bytecode::Proto& p = bc.protos[1];
  ASSERT_EQ(p.locVars.size(), 2u);
  EXPECT_EQ(p.locVars[0].name, "outer");
  EXPECT_EQ(p.locVars[0].startPC, 1);
  EXPECT_EQ(p.locVars[0].endPC, 10);
  EXPECT_EQ(p.locVars[1].startPC, 6);
  EXPECT_EQ(p.locVars[1].endPC, 9);
  ASSERT_EQ(p.localTypes.size(), 1u);
  EXPECT_EQ(p.localTypes[0].startPC, 1);
  EXPECT_EQ(p.localTypes[0].endPC, 9);  // 1 + 8 = 9 becomes 10: length 9
}

TEST(ProtoRewrite, FailuresLeaveTheBytecodeAlone) {
  struct FailCase {
    const char* what;
    std::vector<std::uint32_t> code;
  };
  // In both cases the instruction at 1 goes to 1 + 1 + 1 = 3, the ADD in the middle of the window
  // from 2 to 5. No place in the call sequence corresponds to it, so the window can't be replaced.
  const FailCase cases[] = {
      // A jump to the middle of the window.
      {"jump into the window", {ad(bytecode::op::JUMP, 0, 1), ad(bytecode::op::LOADN, 2, 1), abc(bytecode::op::ADD, 3, 2, 2), abc(bytecode::op::MOVE, 4, 3),
                                abc(bytecode::op::RETURN, 0, 1)}},
      // A LOADB whose skip lands inside the window.
      {"skip into the window", {abc(bytecode::op::LOADB, 5, 0, 1), ad(bytecode::op::LOADN, 2, 1), abc(bytecode::op::ADD, 3, 2, 2),
                                abc(bytecode::op::MOVE, 4, 3), abc(bytecode::op::RETURN, 0, 1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bytecode::Bytecode bc = withCaller(c.code, 1);
    // The rewrite works in place, so a copy is needed to show that it left nothing behind.
    const bytecode::Bytecode before = bc;
    EXPECT_TRUE(apply(bc, {window(2, 5, {regArg(1)}, 1, 4)}).empty());
    EXPECT_EQ(bc.protos[1].code, before.protos[1].code);
    EXPECT_EQ(bc.protos[1].stackSize, before.protos[1].stackSize);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::deinline

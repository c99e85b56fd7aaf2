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

namespace mordwyn::decompiler {
namespace {

using namespace mordwyn::testing;

paramArg regArg(int r) { return paramArg{false, r, Constant{}}; }
paramArg constArg(Constant k) { return paramArg{true, 0, std::move(k)}; }

// Prototype 0 is the callee, created by main (prototype 1) into r0.
Bytecode withCaller(std::vector<std::uint32_t> mainCode, int calleeParams) {
  Proto callee = proto({abc(op::RETURN, 0, 1)}, 8, calleeParams);
  callee.LineDefined = 1;
  Proto main = proto(code({w(ad(op::DUPCLOSURE, 0, 0)), mainCode}), 8, 0);
  main.Constants.push_back(ClosureConstant{0});
  main.LineInfo.assign(main.Code.size(), 5);
  Bytecode bc = bytecodeOf({callee, main});
  bc.Main = 1;
  return bc;
}

inlineMatch window(int start, int exit, std::vector<paramArg> args, int nrets, int dest) {
  inlineMatch m;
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

std::set<int> apply(Bytecode& bc, std::vector<inlineMatch> matches, bool roblox = false) {
  auto infos = analyzeForDeinlineWithDecoded(bc, roblox, DecodedProgram{});
  if (!infos) throw std::runtime_error("analysis failed");
  return applyDeinlineMatches(bc, *infos, {{1, std::move(matches)}}, roblox);
}

// main: 0 DUPCLOSURE, 1 JUMPIFNOT r1 -> 5, [2 LOADN, 3 ADD, 4 MOVE] window,
// 5 LOADB r5 0 +1 -> 7, 6 LOADB r5 1, 7 JUMPBACK -> 2, 8 RETURN.
std::vector<std::uint32_t> sampleCode() {
  return {ad(op::JUMPIFNOT, 1, 3), ad(op::LOADN, 2, 1), abc(op::ADD, 3, 2, 2), abc(op::MOVE, 4, 3),
          abc(op::LOADB, 5, 0, 1), abc(op::LOADB, 5, 1), ad(op::JUMPBACK, 0, -6), abc(op::RETURN, 0, 1)};
}

TEST(ProtoRewrite, CallSequenceJumpsAndSkips) {
  Bytecode bc = withCaller(sampleCode(), 4);
  const auto changed = apply(bc, {window(2, 5, {constArg(num(1)), constArg(BoolConstant{true}),
                                                constArg(NilConstant{}), constArg(NilConstant{})},
                                         1, 4)});
  EXPECT_EQ(changed, std::set<int>{1});
  const std::vector<std::uint32_t> expected = {
      ad(op::DUPCLOSURE, 0, 0), ad(op::JUMPIFNOT, 1, 5),
      // the closure from its register, two arguments (the trailing nils dropped), the call, the result
      abc(op::MOVE, 8, 0), ad(op::LOADN, 9, 1), abc(op::LOADB, 10, 1, 0), abc(op::CALL, 8, 3, 2), abc(op::MOVE, 4, 8),
      abc(op::LOADB, 5, 0, 1), abc(op::LOADB, 5, 1), ad(op::JUMPBACK, 0, -8), abc(op::RETURN, 0, 1)};
  const Proto& p = bc.Protos[1];
  EXPECT_EQ(p.Code, expected);
  EXPECT_EQ(p.LineInfo, (std::vector<std::int64_t>{5, 5, 9, 9, 9, 9, 9, 5, 5, 5, 5}));
  EXPECT_EQ(p.StackSize, 8 + 2 + 1);
}

TEST(ProtoRewrite, RobloxEncodingWritesEncodedOpcodes) {
  auto encode = [](std::vector<std::uint32_t> words) {
    for (auto& word : words) word = (word & ~0xFFu) | encodeRobloxOpcode(static_cast<int>(word & 0xFF));
    return words;
  };
  Bytecode plain = withCaller(sampleCode(), 1);
  Bytecode roblox = plain;
  roblox.Protos[0].Code = encode(roblox.Protos[0].Code);
  roblox.Protos[1].Code = encode(roblox.Protos[1].Code);
  apply(plain, {window(2, 5, {regArg(1)}, 1, 4)});
  EXPECT_EQ(apply(roblox, {window(2, 5, {regArg(1)}, 1, 4)}, true), std::set<int>{1});
  EXPECT_EQ(roblox.Protos[1].Code, encode(plain.Protos[1].Code));
}

TEST(ProtoRewrite, ArgumentConstants) {
  Bytecode bc = withCaller({ad(op::LOADN, 2, 1), abc(op::RETURN, 0, 1), abc(op::RETURN, 0, 1)}, 7);
  bc.Protos[1].Constants.push_back(num(2.5));  // index 1, reused
  bc.Protos[1].LineInfo.assign(bc.Protos[1].Code.size(), 5);
  const std::vector<paramArg> args = {constArg(num(2.5)),   constArg(num(-0.0)),  constArg(num(32768)),
                                      constArg(num(std::numeric_limits<double>::quiet_NaN())),
                                      constArg(num(32767)), constArg(num(-32768)), constArg(str("new"))};
  // Two windows, each one instruction, the second also passing "new".
  auto second = window(2, 3, {constArg(str("new"))}, 0, -1);
  apply(bc, {window(1, 2, args, 0, -1), second});
  const Proto& p = bc.Protos[1];
  ASSERT_EQ(p.Constants.size(), 6u);  // closure, 2.5, -0, 32768, NaN, "new"
  const std::vector<std::uint32_t> firstCall = {
      abc(op::MOVE, 8, 0),        ad(op::LOADK, 9, 1),         ad(op::LOADK, 10, 2), ad(op::LOADK, 11, 3),
      ad(op::LOADK, 12, 4),       ad(op::LOADN, 13, 32767),    ad(op::LOADN, 14, -32768),
      ad(op::LOADK, 15, 5),       abc(op::CALL, 8, 8, 1)};
  ASSERT_GE(p.Code.size(), 1 + firstCall.size() + 3);
  EXPECT_EQ(std::vector<std::uint32_t>(p.Code.begin() + 1, p.Code.begin() + 1 + static_cast<long>(firstCall.size())),
            firstCall);
  EXPECT_EQ(p.Code[1 + firstCall.size() + 1], ad(op::LOADK, 9, 5));  // "new" appended once
  EXPECT_EQ(p.StackSize, 8 + 7 + 1);
}

// local r = a < b ends in LOADB r 0 +1; LOADB r 1. A window on the second
// LOADB alone (an inlined `return true`) must still be skipped as a whole.
TEST(ProtoRewrite, SkipOverAWindowLandsAfterTheCall) {
  Bytecode bc = withCaller({abc(op::LOADB, 5, 0, 1), abc(op::LOADB, 5, 1), abc(op::RETURN, 5, 2)}, 0);
  apply(bc, {window(2, 3, {}, 1, 5)});
  const std::vector<std::uint32_t> expected = {ad(op::DUPCLOSURE, 0, 0), abc(op::LOADB, 5, 0, 3), abc(op::MOVE, 8, 0),
                                               abc(op::CALL, 8, 1, 2),    abc(op::MOVE, 5, 8),     abc(op::RETURN, 5, 2)};
  EXPECT_EQ(bc.Protos[1].Code, expected);
}

TEST(ProtoRewrite, DebugRangesFollowTheCode) {
  Bytecode bc = withCaller(sampleCode(), 1);
  auto& main = bc.Protos[1];
  main.LocVars = {{"outer", 1, 9, 1}, {"inside", 3, 5, 3}, {"after", 5, 8, 5}};
  main.LocalTypes = {{"number", 1, 1, 8}, {"number", 3, 3, 1}};  // start and length
  apply(bc, {window(2, 5, {regArg(1)}, 1, 4)});
  const Proto& p = bc.Protos[1];
  ASSERT_EQ(p.LocVars.size(), 2u);
  EXPECT_EQ(p.LocVars[0].Name, "outer");
  EXPECT_EQ(p.LocVars[0].StartPC, 1);
  EXPECT_EQ(p.LocVars[0].EndPC, 10);
  EXPECT_EQ(p.LocVars[1].StartPC, 6);
  EXPECT_EQ(p.LocVars[1].EndPC, 9);
  ASSERT_EQ(p.LocalTypes.size(), 1u);
  EXPECT_EQ(p.LocalTypes[0].StartPC, 1);
  EXPECT_EQ(p.LocalTypes[0].EndPC, 9);  // 1 + 8 = 9 becomes 10: length 9
}

TEST(ProtoRewrite, FailuresLeaveTheBytecodeAlone) {
  struct failCase {
    const char* what;
    std::vector<std::uint32_t> code;
  };
  const failCase cases[] = {
      // A jump to the middle of the window.
      {"jump into the window", {ad(op::JUMP, 0, 1), ad(op::LOADN, 2, 1), abc(op::ADD, 3, 2, 2), abc(op::MOVE, 4, 3),
                                abc(op::RETURN, 0, 1)}},
      // A LOADB whose skip lands inside the window.
      {"skip into the window", {abc(op::LOADB, 5, 0, 1), ad(op::LOADN, 2, 1), abc(op::ADD, 3, 2, 2),
                                abc(op::MOVE, 4, 3), abc(op::RETURN, 0, 1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytecode bc = withCaller(c.code, 1);
    const Bytecode before = bc;
    EXPECT_TRUE(apply(bc, {window(2, 5, {regArg(1)}, 1, 4)}).empty());
    EXPECT_EQ(bc.Protos[1].Code, before.Protos[1].Code);
    EXPECT_EQ(bc.Protos[1].StackSize, before.Protos[1].StackSize);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler

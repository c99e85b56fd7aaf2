// The level decision, the level-1 rule and the decoding it leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deinline_code.h"
#include "decompiler/deinline/inline_candidates.h"
#include "decompiler/deinline/optimize_level.h"
#include "decompiler/deinline/proto_info.h"
#include "detect_level.h"

namespace mordwyn::decompiler::deinline {
namespace {

using namespace mordwyn::testing;

// Checks how an optimisation level is read from small hand-built programs, where -1 stands for no
// decision. The table tests run detectLevel on a main function alone and on a main that calls a
// small child, moving one property at a time across its limit. Two tests then take the parts of
// the level-1 rule separately: whether a function is a guaranteed inline candidate, and which
// function a call reaches. The last two also inspect the DecodedProgram that detectLevel fills,
// after a decision and after a decoding failure.
TEST(OptimizeLevel, Directives) {
  EXPECT_EQ(OptimizeLevel(0).directive(), "--!optimize 0");
  EXPECT_EQ(OptimizeLevel(1).directive(), "--!optimize 1");
  EXPECT_EQ(OptimizeLevel(2).directive(), "--!optimize 2");
  EXPECT_EQ(OptimizeLevel(-1).directive(), "");
  EXPECT_EQ(OptimizeLevel(3).directive(), "");
}

bytecode::Proto mainOnly(std::vector<std::uint32_t> words) {
  bytecode::Proto p = proto(std::move(words), 8);
  // The scripts address these constants by position: 0 is the plain global name, 1 is getfenv, and
  // 2 is the import slot that GETIMPORT names. Reordering them changes what the instructions mean.
  p.constants = {str("foo"), str("getfenv"), decompiler::bytecode::ImportConstant{}};
  return p;
}

TEST(OptimizeLevel, MainOnlyBytecodeIsNeverOneOrTwo) {
  const auto fastcall = w(abc(bytecode::op::FASTCALL, 2, 0, 0));
  struct Case {
    const char* what;
    std::vector<std::uint32_t> words;
    std::vector<std::int64_t> lines;
    int level;
  };
  const Case cases[] = {
      {"unwritten global", code({getGlobal(0, 0), w(ret0())}), {}, 0},
      {"global and a fast call", code({getGlobal(0, 0), fastcall, w(ret0())}), {}, -1},
      {"fast call alone", code({fastcall, w(ret0())}), {}, -1},
      {"lines before the definition", code({fastcall, w(ret0())}), {1, 1}, -1},
      {"no signal", code({w(ad(bytecode::op::LOADN, 0, 1)), w(ret0())}), {}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bytecode::Bytecode bc = bytecodeOf({mainOnly(c.words)});
    bc.protos[0].lineDefined = 5;
    bc.protos[0].lineInfo = c.lines;
    bytecode::DecodedProgram program;
    EXPECT_EQ(testing::detectLevel(bc, false, program), c.level);
    // Decoding must be left behind even when the level is -1. The size is asserted first because
    // the lookup below is dereferenced.
    ASSERT_EQ(program.size(), 1u);
    EXPECT_TRUE(program.find(0)->ok());
  }
}

// Main creates `square` (one parameter, returns x * x) into register 0 and
// calls it through `callReg`, loaded by a MOVE followed by `between` other
// instructions. A FASTCALL marks the code as optimised.
struct LevelOneScript {
  // Number of instructions between the MOVE and the CALL, not the distance between their
  // positions: with 11, the MOVE is at pc 2 and the CALL at pc 14.
  int between = 0;
  int callReg = 1;
  int calleeFrame = 2;
  bool getfenv = false;
  bool calleeNative = false;

  bytecode::Bytecode build() const {
    std::vector<std::uint32_t> words{abc(bytecode::op::FASTCALL, 2, 0, 0), ad(bytecode::op::NEWCLOSURE, 0, 0),
                                     abc(bytecode::op::MOVE, callReg, 0)};
    // Adds between - 1 filler loads into callReg + 2, clear of the function and argument
    // registers. The load of the argument below makes up the count, so 11 gives ten fillers and
    // one argument; 0 adds nothing.
    for (int i = 0; i < between - 1; ++i) words.push_back(ad(bytecode::op::LOADN, callReg + 2, i));
    if (between > 0) words.push_back(ad(bytecode::op::LOADN, callReg + 1, 7));
    words.push_back(abc(bytecode::op::CALL, callReg, 2, 2));
    // The getfenv import comes after the call, so the row shows that its mere presence in the
    // script counts, not its position.
    if (getfenv) {
      words.push_back(ad(bytecode::op::GETIMPORT, 3, 2));
      words.push_back(importWord({1}));
    }
    words.push_back(ret0());
    bytecode::Proto main = mainOnly(words);
    // The frame has to grow with callReg: the filler loads reach callReg + 2, and at the default
    // callReg of 1 the getfenv import writes register 3.
    main.stackSize = callReg + 4;
    main.children = {1};
    bytecode::Proto square = proto({abc(bytecode::op::MUL, 1, 0, 0), abc(bytecode::op::RETURN, 1, 2)}, calleeFrame, 1);
    // Only the callee gets the flag, so caller and callee differ in it.
    if (calleeNative) square.flags = 4;
    return bytecodeOf({main, square});
  }
};

// Level 1 rests on a call that level 2 would have inlined: optimised code that still calls such a
// function directly was not built at level 2. Where the call might have stayed a call anyway, it
// proves nothing and the answer is -1.
TEST(OptimizeLevel, LevelOneFromADirectCallOfAGuaranteedCandidate) {
  struct Case {
    const char* what;
    LevelOneScript script;
    int level;
  };
  // The limits are tested in pairs: 11 and 12 instructions in between, call registers 127 and 128,
  // callee frames 32 and 33. The first of each pair still gives level 1. Fields that a row leaves
  // out keep the defaults of LevelOneScript, which themselves describe a level-1 script.
  const Case cases[] = {
      {"call right after the load", {.between = 0}, 1},
      {"load 11 instructions before", {.between = 11}, 1},
      {"load 12 instructions before", {.between = 12}, -1},
      {"getfenv in the script", {.getfenv = true}, -1},
      {"call register 127", {.callReg = 127}, 1},
      {"call register 128 is kept out of line", {.callReg = 128}, -1},
      {"callee frame 32", {.calleeFrame = 32}, 1},
      {"callee frame 33 is kept out of line", {.calleeFrame = 33}, -1},
      {"native callee from plain code", {.calleeNative = true}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bytecode::Bytecode bc = c.script.build();
    EXPECT_EQ(testing::detectLevel(bc), c.level);
  }
}

TEST(OptimizeLevel, GuaranteedCandidates) {
  // Main creates the candidate into register 0; `after` follows the creation
  // and `before` precedes it.
  struct Case {
    const char* what;
    std::vector<std::uint32_t> callee;
    int parameters;
    bool variadic;
    std::uint8_t flags;
    std::vector<std::uint32_t> after;
    bool candidate;
    // Last in the struct so that rows can omit it, though its words go in front of the NEWCLOSURE.
    std::vector<std::uint32_t> before = {};
  };
  const std::vector<std::uint32_t> body{abc(bytecode::op::MUL, 1, 0, 0), abc(bytecode::op::RETURN, 1, 2)};
  // The size limit counts the RETURN: seven moves and a RETURN pass, eight moves and a RETURN do
  // not. The JUMP and FORNPREP rows have offset 0, so the instruction itself rules the body out,
  // wherever it leads. In the LOADNIL rows, what matters is whether register 0 still holds that
  // nil when the closure is created; a LOADN into it, or a call with open results starting at it,
  // ends the link.
  const Case cases[] = {
      {"small body", body, 1, false, 0, {}, true},
      {"variadic", body, 1, true, 0, {}, false},
      {"flag 2", body, 1, false, 2, {}, false},
      {"jump in the body", {ad(bytecode::op::JUMP, 0, 0), abc(bytecode::op::RETURN, 0, 2)}, 1, false, 0, {}, false},
      {"loop in the body", {ad(bytecode::op::FORNPREP, 0, 0), abc(bytecode::op::RETURN, 0, 2)}, 1, false, 0, {}, false},
      {"early return", {abc(bytecode::op::RETURN, 0, 2), abc(bytecode::op::RETURN, 0, 2)}, 1, false, 0, {}, false},
      {"mixed returns", {abc(bytecode::op::RETURN, 0, 1), abc(bytecode::op::RETURN, 0, 2)}, 1, false, 0, {}, false},
      {"does not end in RETURN", {abc(bytecode::op::MUL, 1, 0, 0)}, 1, false, 0, {}, false},
      {"nine instructions",
       {abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::MOVE, 1, 0),
        abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::RETURN, 1, 2)},
       1, false, 0, {}, false},
      {"eight instructions",
       {abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::MOVE, 1, 0),
        abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::RETURN, 1, 2)},
       1, false, 0, {}, true},
      {"closure register reassigned", body, 1, false, 0, {ad(bytecode::op::LOADN, 0, 1)}, false},
      {"other register written", body, 1, false, 0, {ad(bytecode::op::LOADN, 1, 1)}, true},
      // `local f` and then `f = function`: the local counts as assigned.
      {"declared by a LOADNIL before its function", body, 1, false, 0, {}, false, {abc(bytecode::op::LOADNIL, 0, 0)}},
      {"a LOADNIL of another register before", body, 1, false, 0, {}, true, {abc(bytecode::op::LOADNIL, 1, 0)}},
      {"the register loaded after the LOADNIL", body, 1, false, 0, {}, true,
       {abc(bytecode::op::LOADNIL, 0, 0), ad(bytecode::op::LOADN, 0, 5)}},
      {"the register among open call results after the LOADNIL", body, 1, false, 0, {}, true,
       {abc(bytecode::op::LOADNIL, 0, 0), abc(bytecode::op::CALL, 0, 1, 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint32_t> mainWords = c.before;
    mainWords.push_back(ad(bytecode::op::NEWCLOSURE, 0, 0));
    mainWords.insert(mainWords.end(), c.after.begin(), c.after.end());
    mainWords.push_back(ret0());
    bytecode::Proto main = proto(mainWords, 4);
    main.children = {1};
    bytecode::Proto callee = proto(c.callee, 4, c.parameters);
    callee.variadic = c.variadic;
    callee.flags = c.flags;
    const bytecode::Bytecode bc = bytecodeOf({main, callee});
    const auto infos = analyzeForDeinlineWithDecoded(bc, false, bytecode::DecodedProgram{});
    ASSERT_TRUE(infos.has_value());
    EXPECT_EQ(isGuaranteedInlineCandidate(bc, *infos, 1), c.candidate);
  }
}

TEST(OptimizeLevel, CallTargetsThroughUpvaluesAndMoves) {
  // Main: square into r0, `outer` capturing it by value. Outer calls it
  // through GETUPVAL, or through a MOVE of the upvalue copy.
  bytecode::Proto square = proto({abc(bytecode::op::MUL, 1, 0, 0), abc(bytecode::op::RETURN, 1, 2)}, 2, 1);
  // Register 0 holds square, which is child 0 and function 1. The CAPTURE belongs to the second
  // NEWCLOSURE and copies register 0, so upvalue 0 of the outer function is square.
  bytecode::Proto main = proto({ad(bytecode::op::NEWCLOSURE, 0, 0), ad(bytecode::op::NEWCLOSURE, 1, 1), abc(bytecode::op::CAPTURE, 0, 0), ret0()}, 4);
  main.children = {1, 2};
  struct Case {
    const char* what;
    std::vector<std::uint32_t> outer;
    std::optional<int> target;
  };
  // The rows call through register 1. Only a GETUPVAL straight into that register resolves to
  // function 1; going through register 3 and a MOVE does not. The JUMP has offset 0 and merely
  // falls through, yet it still ends the search.
  const Case cases[] = {
      {"upvalue load", {abc(bytecode::op::GETUPVAL, 1, 0), abc(bytecode::op::MOVE, 2, 0), abc(bytecode::op::CALL, 1, 2, 2), ret0()}, 1},
      {"moved upvalue", {abc(bytecode::op::GETUPVAL, 3, 0), abc(bytecode::op::MOVE, 1, 3), abc(bytecode::op::CALL, 1, 2, 2), ret0()}, std::nullopt},
      {"jump before the call", {abc(bytecode::op::GETUPVAL, 1, 0), ad(bytecode::op::JUMP, 0, 0), abc(bytecode::op::CALL, 1, 2, 2), ret0()},
       std::nullopt},
      {"other writer", {abc(bytecode::op::GETTABLE, 1, 0, 0), abc(bytecode::op::CALL, 1, 2, 2), ret0()}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bytecode::Proto outer = proto(c.outer, 4);
    outer.upvalues = 1;
    const bytecode::Bytecode bc = bytecodeOf({main, square, outer});
    const auto infos = analyzeForDeinlineWithDecoded(bc, false, bytecode::DecodedProgram{});
    ASSERT_TRUE(infos.has_value());
    // Function 1 is declared a candidate by hand, so this test does not depend on the candidate
    // rules.
    const InlineCandidates candidates(*infos, {1});
    const ProtoInfo& info = (*infos)[2];
    // The CALL is the last word but one in these rows, and their instructions are one word long,
    // so four words put it at pc 2. indexOf turns that pc into a position in the decoding order,
    // which is what the resolver takes.
    const std::size_t callIndex = static_cast<std::size_t>(info.indexOf(static_cast<int>(c.outer.size()) - 2));
    const bytecode::Instruction& call = info.insts->at((*info.order)[callIndex]);
    EXPECT_EQ(resolveDirectCallTarget(2, info, callIndex, candidates, call), c.target);
  }
}

TEST(OptimizeLevel, LineBeforeDefinedMeansTwoAndLeavesTheProgram) {
  bytecode::Proto main = proto({abc(bytecode::op::FASTCALL, 2, 0, 0), ad(bytecode::op::NEWCLOSURE, 0, 0), ret0()}, 4);
  main.children = {1};
  bytecode::Proto child = proto({ad(bytecode::op::LOADN, 0, 1), ret0()}, 2);
  child.lineDefined = 9;
  child.lineInfo = {4, 9};
  bytecode::Bytecode bc = bytecodeOf({main, child});
  bytecode::DecodedProgram program;
  EXPECT_EQ(testing::detectLevel(bc, false, program), 2);
  ASSERT_EQ(program.size(), 2u);
  ASSERT_TRUE(program.find(1)->ok());
  // The child was decoded in full: its two one-word instructions are listed at pc 0 and 1.
  EXPECT_EQ((*program.find(1))->order, (std::vector<int>{0, 1}));
}

TEST(OptimizeLevel, UndecodableBytecodeIsNoneAndKeepsTheError) {
  bytecode::Proto main = proto({ad(bytecode::op::NEWCLOSURE, 0, 0), ret0()}, 4);
  main.children = {1};
  bytecode::Bytecode bc = bytecodeOf({main, proto({0xEEu}, 2)});
  bytecode::DecodedProgram program;
  EXPECT_EQ(testing::detectLevel(bc, false, program), -1);
  // The failed function keeps its entry, which holds the error, and main's good decoding next to
  // it survives.
  ASSERT_EQ(program.size(), 2u);
  EXPECT_TRUE(program.find(0)->ok());
  ASSERT_FALSE(program.find(1)->ok());
  // Decoding the same function directly supplies the expected text, so rewording the message does
  // not break the test.
  EXPECT_EQ(program.find(1)->error().message, bytecode::decodeInstructions(false, bc.protos[1]).error().message);
}

}  // namespace
}  // namespace mordwyn::decompiler::deinline

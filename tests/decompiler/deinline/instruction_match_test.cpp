// Constant, import and upvalue comparisons across prototypes, and the
// instruction-by-instruction match under an injected register pairing.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "deinline_code.h"
#include "decompiler/deinline/constant_equality.h"
#include "decompiler/deinline/instruction_match.h"

namespace mordwyn::decompiler::deinline {
namespace {

using namespace mordwyn::testing;

// The four components keep their signs, so the table below can set a 0.0 against a -0.0 in the
// third one.
bytecode::Constant vec(double x, double y, double z, double w) { return decompiler::bytecode::VectorConstant{{x, y, z, w}}; }
// An entry is a pair of constant indexes, key then value, with -1 for a key that has no value. The
// indexes mean nothing alone: they are looked up in the prototype passed along with the constant.
bytecode::Constant table(std::vector<decompiler::bytecode::TableConstantEntry> entries) { return decompiler::bytecode::TableConstant{std::move(entries)}; }

// Equality has to follow values across two constant pools, and for numbers it follows the bit
// pattern rather than ==. That is why 0.0 and -0.0 differ while a NaN equals itself, the reverse
// of what == gives.
TEST(ConstantEquality, ValuesByKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Setting the lowest mantissa bit leaves the exponent alone, so the result is still a NaN but
  // with another bit pattern. A comparison through isnan would wrongly call the two equal.
  const double otherNan = std::bit_cast<double>(std::bit_cast<std::uint64_t>(nan) | 1u);
  bytecode::Proto x, y;
  // Keys and values the tables refer to, at different indexes on each side.
  x.constants = {str("k"), num(1), str("j")};
  // "k" and 1 swap places against x while "j" stays at 2. So {0, 1} in x and {1, 0} in y both mean
  // k = 1, and a comparison of raw indexes would fail the equal-tables row.
  y.constants = {num(1), str("k"), str("j")};
  struct Case {
    const char* what;
    // Indexes inside a are resolved in x and those inside b in y, so swapping the two columns
    // would change what the table rows mean.
    bytecode::Constant a, b;
    bool equal;
  };
  // Two rows are unequal although both sides hold the same number: an import or closure constant
  // is never accepted here. Imports are compared by importsEqual, through their path words. An
  // entry index of 7 lies past both pools and gives unequal instead of a read out of bounds.
  const Case cases[] = {
      {"equal numbers", num(2.5), num(2.5), true},
      {"zero and minus zero", num(0.0), num(-0.0), false},
      {"same NaN", num(nan), num(nan), true},
      {"different NaNs", num(nan), num(otherNan), false},
      {"number and string", num(1), str("1"), false},
      {"booleans", decompiler::bytecode::BoolConstant{true}, decompiler::bytecode::BoolConstant{true}, true},
      {"different booleans", decompiler::bytecode::BoolConstant{true}, decompiler::bytecode::BoolConstant{false}, false},
      {"strings by bytes", str("ab"), str("ab"), true},
      {"different strings", str("ab"), str("ac"), false},
      {"nil", decompiler::bytecode::NilConstant{}, decompiler::bytecode::NilConstant{}, true},
      {"vectors", vec(1, 2, 3, 0), vec(1, 2, 3, 0), true},
      {"vectors differing in a sign", vec(1, 2, 0.0, 0), vec(1, 2, -0.0, 0), false},
      {"imports never", decompiler::bytecode::ImportConstant{5}, decompiler::bytecode::ImportConstant{5}, false},
      {"closures never", decompiler::bytecode::ClosureConstant{1}, decompiler::bytecode::ClosureConstant{1}, false},
      {"tables with equal keys and values", table({{0, 1}, {2, -1}}), table({{1, 0}, {2, -1}}), true},
      {"tables with different keys", table({{0, -1}}), table({{2, -1}}), false},
      {"a value on one side only", table({{0, 1}}), table({{1, -1}}), false},
      {"different entry counts", table({{0, -1}}), table({{1, -1}, {2, -1}}), false},
      {"entry out of range", table({{7, -1}}), table({{7, -1}}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(constantValuesEqual(c.a, c.b, x, y), c.equal);
  }

  // Index checks, and a table naming itself ends instead of recursing forever.
  EXPECT_TRUE(constantsEqual(0, 1, x, y));
  // x holds three constants, so 3 is the first index past its end; together with -1 below it
  // covers both ends of the range check.
  EXPECT_FALSE(constantsEqual(3, 1, x, y));
  EXPECT_FALSE(constantsEqual(-1, 1, x, y));
  bytecode::Proto self;
  // All four entries use constant 0, the table itself, as key and as value, so a comparison that
  // followed them without a limit would branch at each level as well as never end. The expected
  // answer is false, even though both sides are the same constant.
  self.constants = {table({{0, 0}, {0, 0}, {0, 0}, {0, 0}})};
  EXPECT_FALSE(constantsEqual(0, 0, self, self));
}

// An import's path word packs the name count into the top two bits and ten bits for each constant
// index. Words from different prototypes can therefore differ and still name the same thing: {0,
// 1} in x and {2, 3} in y both spell math.abs.
TEST(ConstantEquality, ImportsByTheNamesTheyName) {
  bytecode::Proto x, y;
  x.constants = {str("math"), str("abs"), str("floor")};
  y.constants = {str("floor"), str("x"), str("math"), str("abs")};
  struct Case {
    const char* what;
    std::uint32_t a, b;
    bool equal;
  };
  // A word of 0 has a count of zero and equals nothing, not even another 0. In the last row the
  // first names agree, so the result rests on index 9, which neither pool has.
  const Case cases[] = {
      {"same names at other indexes", importWord({0, 1}), importWord({2, 3}), true},
      {"one name", importWord({0}), importWord({2}), true},
      {"different second name", importWord({0, 2}), importWord({2, 3}), false},
      {"different name counts", importWord({0}), importWord({2, 3}), false},
      {"no names", 0, 0, false},
      {"index out of range", importWord({0, 9}), importWord({2, 9}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(importsEqual(c.a, c.b, x, y), c.equal);
  }
}

// Two closures' upvalues correspond when they are sure to hold the same variable or value. A value
// capture copies the register when the closure is made, so a write in between separates two of
// them; reference captures share the variable and survive a write, but not its closing.
TEST(UpvalueCorrespondence, SameRegisterAndNothingInBetween) {
  // main captures register 1 into two closures; `between` runs between the
  // two closure sites.
  struct Case {
    const char* what;
    // Capture kind 0 is by value and 1 is by reference. The first closure captures register 1 in
    // all rows; regB is the register the second one captures.
    int kindA, kindB, regB;
    std::vector<std::uint32_t> between;
    bool match;
  };
  // CLOSEUPVALS closes the captured registers from its operand upwards. With operand 0 it ends the
  // variable in register 1, so a later reference capture starts a new one; with operand 2 register
  // 1 stays open.
  const Case cases[] = {
      {"two value captures", 0, 0, 1, {}, true},
      {"value captures around a write", 0, 0, 1, {ad(bytecode::op::LOADN, 1, 4)}, false},
      {"reference captures around a write", 1, 1, 1, {ad(bytecode::op::LOADN, 1, 4)}, true},
      {"mixed captures around a write", 1, 0, 1, {ad(bytecode::op::LOADN, 1, 4)}, false},
      {"write of another register", 0, 0, 1, {ad(bytecode::op::LOADN, 2, 4)}, true},
      {"closing the register", 1, 1, 1, {abc(bytecode::op::CLOSEUPVALS, 0)}, false},
      {"closing only higher registers", 1, 1, 1, {abc(bytecode::op::CLOSEUPVALS, 2)}, true},
      {"different registers", 0, 0, 2, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // NEWCLOSURE's second operand indexes main's children, not the program's prototypes: child 0
    // is prototype 1 and child 1 is prototype 2. The CAPTURE has to follow its NEWCLOSURE
    // directly, so the words of `between` go after the first pair.
    std::vector<std::uint32_t> words{ad(bytecode::op::NEWCLOSURE, 3, 0), abc(bytecode::op::CAPTURE, c.kindA, 1)};
    words.insert(words.end(), c.between.begin(), c.between.end());
    words.push_back(ad(bytecode::op::NEWCLOSURE, 4, 1));
    words.push_back(abc(bytecode::op::CAPTURE, c.kindB, c.regB));
    words.push_back(ret0());
    bytecode::Proto main = proto(words);
    main.children = {1, 2};
    bytecode::Proto a = proto({ret0()});
    // One upvalue per closure, matching its single CAPTURE. This makes index 0 the last valid one,
    // and index 1 in the final check is out of range.
    a.upvalues = 1;
    bytecode::Proto b = a;
    const bytecode::Bytecode bc = bytecodeOf({main, a, b});
    const auto infos = analyzeForDeinlineWithDecoded(bc, false, bytecode::DecodedProgram{});
    ASSERT_TRUE(infos.has_value());
    EXPECT_EQ(upvalsMatch(*infos, (*infos)[1], 0, (*infos)[2], 0), c.match);
    EXPECT_TRUE(upvalsMatch(*infos, (*infos)[1], 0, (*infos)[1], 0));  // one capture site
    EXPECT_FALSE(upvalsMatch(*infos, (*infos)[1], 1, (*infos)[2], 0));  // no such upvalue
  }
}

// Runs matchInstruction on the first instruction of each code, logging every
// pairing asked for; pairings of `refuse` (callee register) fail.
struct PairingLog {
  std::string text;
  // Registers are never negative, so -1 refuses nothing.
  int refuse = -1;
};

// The log is kept beside the result because a failed match has no result, yet the log still shows
// how far the pairing went before it stopped.
struct MatchRun {
  std::optional<InstructionMatch> result;
  std::string log;
};

// The caller becomes prototype 0 and the callee prototype 1, the order the indexes given to
// matchInstruction rely on.
MatchRun runMatch(const std::vector<std::uint32_t>& callerWords, const std::vector<std::uint32_t>& calleeWords,
                  int refuse = -1) {
  bytecode::Proto caller = proto(callerWords);
  bytecode::Proto callee = proto(calleeWords);
  // The two pools disagree on purpose. Index 2 is -0.0 here and 0 in the callee, so equal indexes
  // can hide different values, while "abs" sits at 4 here and at 0 there, so different indexes can
  // hold equal ones.
  caller.constants = {num(0), str("x"), num(-0.0), str("math"), str("abs")};
  callee.constants = {str("abs"), str("x"), num(0), str("math")};
  const bytecode::Bytecode bc = bytecodeOf({caller, callee});
  const auto infos = analyzeForDeinlineWithDecoded(bc, false, bytecode::DecodedProgram{});
  // A gtest ASSERT needs a function returning void, so a throw is used to end the test before the
  // empty result is dereferenced.
  if (!infos) throw std::runtime_error("analysis failed");
  PairingLog log{"", refuse};
  // Builds one callback for uses ('u') and one for definitions ('d'), both writing to the same log
  // so that their relative order shows. An entry reads kind, callee register, >, caller register:
  // u0>4 is a use of callee register 0 paired with caller register 4. The entry is written before
  // the refusal is decided, so a refused pairing appears too.
  auto pair = [&log](char kind) {
    return [&log, kind](int f, int c) {
      log.text += std::string(log.text.empty() ? "" : " ") + kind + std::to_string(f) + ">" + std::to_string(c);
      return f != log.refuse;
    };
  };
  const auto& ci = (*infos)[0];
  const auto& fi = (*infos)[1];
  const auto result = matchInstruction(bc, *infos, 0, 1, pair('u'), pair('d'), ci.insts->at(0), fi.insts->at(0));
  return {result, log.text};
}

// The exact log fixes the order of work: opcode, operand and constant checks come first, then
// uses, then definitions. An empty log on a failed row means the mismatch was found before any
// register was paired.
TEST(InstructionMatch, ConditionsAndPairings) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> caller, callee;
    int refuse;
    bool matched;
    const char* log;
  };
  // In a CALL the operands after the base register are one more than the argument and result
  // counts, and 0 means open. CALL 0, 3, 2 thus uses registers 0 to 2 and defines 0, while open
  // calls are refused before pairing. The import rows use constant index 9, past both pools, so
  // the match must come from the path word alone.
  const Case cases[] = {
      {"move", {abc(bytecode::op::MOVE, 5, 4)}, {abc(bytecode::op::MOVE, 1, 0)}, -1, true, "u0>4 d1>5"},
      {"refused use stops before the definition", {abc(bytecode::op::MOVE, 5, 4)}, {abc(bytecode::op::MOVE, 1, 0)}, 0, false, "u0>4"},
      {"binary operator", {abc(bytecode::op::ADD, 6, 4, 5)}, {abc(bytecode::op::ADD, 2, 0, 1)}, -1, true, "u0>4 u1>5 d2>6"},
      {"different opcodes", {abc(bytecode::op::SUB, 6, 4, 5)}, {abc(bytecode::op::ADD, 2, 0, 1)}, -1, false, ""},
      {"call against CALLFB", {abc(bytecode::op::CALLFB, 4, 3, 2)}, {abc(bytecode::op::CALL, 0, 3, 2)}, -1, true, "u0>4 u1>5 u2>6 d0>4"},
      {"call with two results", {abc(bytecode::op::CALL, 4, 1, 3)}, {abc(bytecode::op::CALL, 0, 1, 3)}, -1, true, "u0>4 d0>4 d1>5"},
      {"open arguments", {abc(bytecode::op::CALL, 4, 0, 2)}, {abc(bytecode::op::CALL, 0, 0, 2)}, -1, false, ""},
      {"open results", {abc(bytecode::op::CALL, 4, 2, 0)}, {abc(bytecode::op::CALL, 0, 2, 0)}, -1, false, ""},
      {"argument counts differ", {abc(bytecode::op::CALL, 4, 3, 2)}, {abc(bytecode::op::CALL, 0, 2, 2)}, -1, false, ""},
      {"LOADK 0 against 0", {ad(bytecode::op::LOADK, 3, 0)}, {ad(bytecode::op::LOADK, 1, 2)}, -1, true, "d1>3"},
      {"LOADK 0 against -0", {ad(bytecode::op::LOADK, 3, 2)}, {ad(bytecode::op::LOADK, 1, 2)}, -1, false, ""},
      {"string constant at another index", withAux(abc(bytecode::op::GETTABLEKS, 3, 2), 4), withAux(abc(bytecode::op::GETTABLEKS, 1, 0), 0),
       -1, true, "u0>2 d1>3"},
      {"different field names", withAux(abc(bytecode::op::GETTABLEKS, 3, 2), 1), withAux(abc(bytecode::op::GETTABLEKS, 1, 0), 0), -1, false,
       ""},
      {"imports of equal names", withAux(ad(bytecode::op::GETIMPORT, 2, 9), importWord({3, 4})),
       withAux(ad(bytecode::op::GETIMPORT, 0, 9), importWord({3, 0})), -1, true, "d0>2"},
      {"LOADB operands", {abc(bytecode::op::LOADB, 3, 1, 0)}, {abc(bytecode::op::LOADB, 0, 1, 1)}, -1, false, ""},
      {"LOADN value", {ad(bytecode::op::LOADN, 3, 7)}, {ad(bytecode::op::LOADN, 0, 7)}, -1, true, "d0>3"},
      {"concatenation", {abc(bytecode::op::CONCAT, 6, 3, 5)}, {abc(bytecode::op::CONCAT, 2, 0, 2)}, -1, true, "u0>3 u1>4 u2>5 d2>6"},
      {"concatenation widths differ", {abc(bytecode::op::CONCAT, 6, 3, 4)}, {abc(bytecode::op::CONCAT, 2, 0, 2)}, -1, false, ""},
      {"FASTCALL2 register in AUX", withAux(abc(bytecode::op::FASTCALL2, 9, 4, 3), 5), withAux(abc(bytecode::op::FASTCALL2, 9, 0, 3), 1), -1,
       true, "u0>4 u1>5"},
      {"FASTCALL builtin differs", {abc(bytecode::op::FASTCALL, 9, 0, 2)}, {abc(bytecode::op::FASTCALL, 8, 0, 2)}, -1, false, ""},
      {"comparison constant", withAux(ad(bytecode::op::JUMPXEQKS, 4, 3), 1u | 1u << 31), withAux(ad(bytecode::op::JUMPXEQKS, 0, 3), 1u | 1u << 31),
       -1, true, "u0>4"},
      {"comparison sense differs", withAux(ad(bytecode::op::JUMPXEQKS, 4, 3), 1u), withAux(ad(bytecode::op::JUMPXEQKS, 0, 3), 1u | 1u << 31),
       -1, false, ""},
      {"closures never match", {ad(bytecode::op::NEWCLOSURE, 0, 0)}, {ad(bytecode::op::NEWCLOSURE, 0, 0)}, -1, false, ""},
      {"RETURN never matches", {ret0()}, {ret0()}, -1, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The table is const, so the words are copied before a closing RETURN is added to both sides.
    std::vector<std::uint32_t> caller = c.caller, callee = c.callee;
    caller.push_back(ret0());
    callee.push_back(ret0());
    const auto got = runMatch(caller, callee, c.refuse);
    EXPECT_EQ(got.result.has_value(), c.matched);
    EXPECT_EQ(got.log, c.log);
  }
}

// Targets are absolute positions counted from the word after the jump. At position 0 an offset of
// 4 gives 5 and an offset of 1 gives 2, so matching jumps may have different offsets, and the
// caller of the match has to relate the two targets.
TEST(InstructionMatch, JumpsReportBothTargets) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> caller, callee;
    bool matched;
    // Ignored in rows that do not match, where they are left at 0.
    int calleeTarget, callerTarget;
    const char* log;
  };
  // Six RETURNs keep the targets inside the code: the farthest is 5, and the shortest head plus
  // the padding makes seven words.
  const std::vector<std::uint32_t> pad(6, ret0());
  auto with = [&](std::vector<std::uint32_t> head) {
    head.insert(head.end(), pad.begin(), pad.end());
    return head;
  };
  // FORGPREP at 0 with offset 1 leads to the FORGLOOP at 2, whose AUX word gives the number of
  // loop variables. Three registers from the base are used, and two variables define the next two,
  // d3>6 and d4>7. When the widths differ the uses are already logged, but no definition follows.
  const Case cases[] = {
      {"jump", with({ad(bytecode::op::JUMP, 0, 4)}), with({ad(bytecode::op::JUMP, 0, 1)}), true, 2, 5, ""},
      {"long jump", with({jumpx(3)}), with({ad(bytecode::op::JUMP, 0, 2)}), false, 0, 0, ""},
      {"long jumps", with({jumpx(3)}), with({jumpx(1)}), true, 2, 4, ""},
      {"test", with({ad(bytecode::op::JUMPIFNOT, 5, 2)}), with({ad(bytecode::op::JUMPIFNOT, 1, 0)}), true, 1, 3, "u1>5"},
      {"generic loop", with({ad(bytecode::op::FORGPREP, 3, 1), 0, ad(bytecode::op::FORGLOOP, 3, -2), 2}),
       with({ad(bytecode::op::FORGPREP, 0, 1), 0, ad(bytecode::op::FORGLOOP, 0, -2), 2}), true, 2, 2,
       "u0>3 u1>4 u2>5 d3>6 d4>7"},
      {"loops of different widths", with({ad(bytecode::op::FORGPREP, 3, 1), 0, ad(bytecode::op::FORGLOOP, 3, -2), 2}),
       with({ad(bytecode::op::FORGPREP, 0, 1), 0, ad(bytecode::op::FORGLOOP, 0, -2), 1}), false, 0, 0, "u0>3 u1>4 u2>5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = runMatch(c.caller, c.callee);
    // Must be an ASSERT, since the checks after the continue dereference the result.
    ASSERT_EQ(got.result.has_value(), c.matched);
    EXPECT_EQ(got.log, c.log);
    if (!c.matched) continue;
    EXPECT_TRUE(got.result->isJump);
    EXPECT_EQ(got.result->calleeTarget, c.calleeTarget);
    EXPECT_EQ(got.result->callerTarget, c.callerTarget);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::deinline

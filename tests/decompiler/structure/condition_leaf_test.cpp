// Condition leaves of single tests: senses, bare locals, mirrored
// comparisons, constants, lines and the failures.
#include <gtest/gtest.h>

#include "decompiler/expr/constant_folding.h"
#include "decompiler/structure/condition_leaf.h"
#include "structure_fake.h"

namespace mordwyn::decompiler::structure {
namespace {

using testing::abc;
using testing::ad;

// Constant k of the function reads "k<index>".
using ConstantFake = structuretest::StructureFake;

// Translates one conditional jump into a leaf and checks the two texts it carries: pos, the
// condition when the jump is taken, and neg, its opposite. leafAt opens a block over the
// function's whole code and passes it to leaf with the instruction at pc, which must be an
// instruction's first word. With pendingConstant it first defines r0 as the literal 5 at pc 0, so
// the test sees the literal in place of the register.
Result<expr::CondLeaf> leafAt(ConstantFake& fn, int pc, bool pendingConstant = false) {
  expr::Block b = expr::newBlock(fn, 0, static_cast<int>(fn.proto().code.size()));
  if (pendingConstant) {
    expr::Value five = expr::literalValue("5");
    five.origin = 0;
    five.lastPC = 0;
    if (Status s = b.define(0, five, 0); !s.ok()) return s.takeError();
  }
  return leaf(fn, b, *fn.f.instructions.get(pc));
}

TEST(ConditionLeaf, SensesOfEachTestKind) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> code;
    int at;
    bool pendingConstant;
    std::string pos;
    std::string neg;
    bool bare;
  };
  // Bit 31 of the AUX word inverts a constant test: 0x80000000 gives r0 ~= nil, while 2 leaves the
  // bit clear and gives r0 == "k2". In the < row, 5 < r1 turns into r1 > 5, and the negation stays
  // "not (r1 > 5)" because r1 <= 5 would differ for NaN, where both comparisons are false.
  const Case cases[] = {
      {"truth test", {ad(bytecode::op::JUMPIF, 0, 0), abc(bytecode::op::RETURN, 0, 1)}, 0, false, "r0", "not r0", true},
      {"falsy test", {ad(bytecode::op::JUMPIFNOT, 0, 0), abc(bytecode::op::RETURN, 0, 1)}, 0, false, "not r0", "r0", true},
      {"not-equal form", {ad(bytecode::op::JUMPIFNOTEQ, 0, 1), 1, abc(bytecode::op::RETURN, 0, 1)}, 0, false, "r0 ~= r1", "r0 == r1",
       false},
      {"nil test with bit 31", {ad(bytecode::op::JUMPXEQKNIL, 0, 1), 0x80000000u, abc(bytecode::op::RETURN, 0, 1)}, 0, false,
       "r0 ~= nil", "r0 == nil", false},
      {"string constant test", {ad(bytecode::op::JUMPXEQKS, 0, 1), 2, abc(bytecode::op::RETURN, 0, 1)}, 0, false, "r0 == \"k2\"",
       "r0 ~= \"k2\"", false},
      {"constant on the left of <", {ad(bytecode::op::LOADN, 0, 5), ad(bytecode::op::JUMPIFLT, 0, 1), 1, abc(bytecode::op::RETURN, 0, 1)}, 1, true,
       "r1 > 5", "not (r1 > 5)", false},
      {"equality is never mirrored", {ad(bytecode::op::LOADN, 0, 5), ad(bytecode::op::JUMPIFEQ, 0, 1), 1, abc(bytecode::op::RETURN, 0, 1)}, 1, true,
       "5 == r1", "5 ~= r1", false},
  };
  for (const Case& c : cases) {
    ConstantFake fn(c.code);
    Result<expr::CondLeaf> l = leafAt(fn, c.at, c.pendingConstant);
    ASSERT_TRUE(l.ok()) << c.what << ": " << l.error().message;
    EXPECT_EQ(l->pos.text.str(), c.pos) << c.what;
    EXPECT_EQ(l->neg.text.str(), c.neg) << c.what;
    EXPECT_EQ(l->bareLocal, c.bare) << c.what;
    EXPECT_EQ(l->pos.bareLocal, c.bare) << c.what;
    // Each row has r0 as its first operand, so the register is 0 even where bareLocal is false.
    EXPECT_EQ(l->bareReg, 0) << c.what;
  }
}

TEST(ConditionLeaf, FailuresAreDecompileErrors) {
  // The flow facts already reject a bad second register; the leaf checks
  // it again for instructions that come from elsewhere.
  struct Case {
    std::vector<std::uint32_t> code;
    std::uint32_t aux;
    std::string error;
  };
  const Case cases[] = {
      {{ad(bytecode::op::JUMP, 0, 0), abc(bytecode::op::RETURN, 0, 1)}, 0, "Unsupported condition JUMP"},
      {{ad(bytecode::op::JUMPIFEQ, 0, 1), 1, abc(bytecode::op::RETURN, 0, 1)}, 9, "Invalid register 9 (stack size 8)"},
      {{ad(bytecode::op::JUMPIFNOTLE, 0, 1), 1, abc(bytecode::op::RETURN, 0, 1)}, 0xFFFFFFFFu,
       "Invalid register 4294967295 (stack size 8)"},
  };
  for (const Case& c : cases) {
    ConstantFake fn(c.code);
    // The change goes into a copy, so the function is built from valid code and the bad register
    // reaches only leaf.
    bytecode::Instruction ins = *fn.f.instructions.get(0);
    if (ins.hasAux()) ins.aux = c.aux;
    expr::Block b = expr::newBlock(fn, 0, static_cast<int>(fn.proto().code.size()));
    Result<expr::CondLeaf> l = leaf(fn, b, ins);
    ASSERT_FALSE(l.ok()) << c.error;
    EXPECT_EQ(l.error().message, c.error);
    EXPECT_FALSE(l.error().isUnstructured());
  }
}

TEST(ConditionLeaf, LineComesFromTheTestUnlessBeforeTheFunction) {
  const std::vector<std::uint32_t> code{ad(bytecode::op::JUMPIF, 0, 0), abc(bytecode::op::RETURN, 0, 1)};
  struct Case {
    bool main;
    int lineDefined;
    int expected;
  };
  for (const Case c : {Case{true, 10, 5}, Case{false, 10, 0}, Case{false, 3, 5}}) {
    ConstantFake fn(code, 8, 0, {5, 6});
    fn.frame().main = c.main;
    fn.bc.protos[0].lineDefined = c.lineDefined;
    Result<expr::CondLeaf> l = leafAt(fn, 0);
    ASSERT_TRUE(l.ok());
    EXPECT_EQ(l->line, c.expected);
    EXPECT_EQ(l->pos.startLine, c.expected);
    EXPECT_EQ(l->neg.endLine, c.expected);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::structure

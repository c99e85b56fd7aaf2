// Parsing chains of conditional tests into and/or trees, with stub leaves
// named after the tested registers, and gathering the chain: where the
// operand code between two tests lets it go on and where it ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decompiler/expr/fake_function.h"
#include "decompiler/structure/condition_chain.h"
#include "structure_fake.h"

namespace mordwyn::decompiler::structure {
namespace {

using expr::exprtest::FakeFunction;
using testing::abc;
using testing::ad;

// Builds small bytecode functions word by word and checks two steps of condition recovery.
// parseTests gets a chain's tests, a leaf for each and the fail target, and its tree is compared
// as rendered text and as a bracketed shape. nextTest gets a chain of one test and a region end,
// and gives either the test that continues the chain or an empty result. StructureFake lets a case
// make operand code leave a statement or spend snapshots and hints. A jump at pc p with offset d
// lands on p + 1 + d.
const char* const kNames[] = {"a", "b", "c", "d"};

// The tree's shape: operators and leaf names, groups in brackets.
std::string shapeOf(const expr::CondNode& n) {
  if (const expr::CondLeaf* l = n.leaf()) return l->pos.text.str();
  std::string out = n.group()->op + "[";
  // Recurses into the items in order, so nesting shows as nested brackets: and[or[a,b],c] is an
  // and group whose first item is an or group.
  for (std::size_t i = 0; i < n.group()->items.size(); ++i) out += (i ? "," : "") + shapeOf(n.group()->items[i]);
  return out + "]";
}

// tests counts the leading words that are tests, so the then part starts at that pc. fail is the
// pc reached when the condition is false: with two tests and a one-word then part at 2, it is 3.
struct ChainCase {
  const char* name;
  std::vector<std::uint32_t> code;  // the tests first, then the then part and a RETURN
  int tests;
  int fail;
  const char* text;   // "" when the tests form no tree
  const char* shape;
};

TEST(ParseTests, ChainsTheCompilerWrites) {
  // In "a and b or c", pc 0 jumps to 0 + 1 + 1 = 2, the test of c, when a is false; pc 1 jumps to
  // 3, the then part, when b is true; pc 2 jumps to 4, the fail target, when c is false. In the
  // last row pc 0 jumps to 3, which is neither a test, nor the then part at 2, nor the fail target
  // 4, so no tree fits.
  const std::vector<ChainCase> cases = {
      {"a and b: both jump past the then part",
       {ad(bytecode::op::JUMPIFNOT, 0, 2), ad(bytecode::op::JUMPIFNOT, 1, 1), abc(bytecode::op::LOADNIL, 3), abc(bytecode::op::RETURN, 0, 1)},
       2, 3, "a and b", "and[a,b]"},
      {"a or b: the first jumps into the then part",
       {ad(bytecode::op::JUMPIF, 0, 1), ad(bytecode::op::JUMPIFNOT, 1, 1), abc(bytecode::op::LOADNIL, 3), abc(bytecode::op::RETURN, 0, 1)},
       2, 3, "a or b", "or[a,b]"},
      {"a and b or c: the last working split wins, flat groups",
       {ad(bytecode::op::JUMPIFNOT, 0, 1), ad(bytecode::op::JUMPIF, 1, 1), ad(bytecode::op::JUMPIFNOT, 2, 1), abc(bytecode::op::LOADNIL, 3),
        abc(bytecode::op::RETURN, 0, 1)},
       3, 4, "a and b or c", "or[and[a,b],c]"},
      {"a or b and c",
       {ad(bytecode::op::JUMPIF, 0, 2), ad(bytecode::op::JUMPIFNOT, 1, 2), ad(bytecode::op::JUMPIFNOT, 2, 1), abc(bytecode::op::LOADNIL, 3),
        abc(bytecode::op::RETURN, 0, 1)},
       3, 4, "a or b and c", "or[a,and[b,c]]"},
      {"(a or b) and c",
       {ad(bytecode::op::JUMPIF, 0, 1), ad(bytecode::op::JUMPIFNOT, 1, 2), ad(bytecode::op::JUMPIFNOT, 2, 1), abc(bytecode::op::LOADNIL, 3),
        abc(bytecode::op::RETURN, 0, 1)},
       3, 4, "(a or b) and c", "and[or[a,b],c]"},
      {"a and b and c is one group of three",
       {ad(bytecode::op::JUMPIFNOT, 0, 3), ad(bytecode::op::JUMPIFNOT, 1, 2), ad(bytecode::op::JUMPIFNOT, 2, 1), abc(bytecode::op::LOADNIL, 3),
        abc(bytecode::op::RETURN, 0, 1)},
       3, 4, "a and b and c", "and[a,b,c]"},
      {"a or b or c is one group of three",
       {ad(bytecode::op::JUMPIF, 0, 2), ad(bytecode::op::JUMPIF, 1, 1), ad(bytecode::op::JUMPIFNOT, 2, 1), abc(bytecode::op::LOADNIL, 3),
        abc(bytecode::op::RETURN, 0, 1)},
       3, 4, "a or b or c", "or[a,b,c]"},
      {"a test that jumps elsewhere forms no tree",
       {ad(bytecode::op::JUMPIFNOT, 0, 2), ad(bytecode::op::JUMPIFNOT, 1, 2), abc(bytecode::op::LOADNIL, 3), abc(bytecode::op::LOADNIL, 4),
        abc(bytecode::op::RETURN, 0, 1)},
       2, 4, "", ""},
  };
  for (const ChainCase& c : cases) {
    FakeFunction fn(c.code);
    std::vector<const bytecode::Instruction*> tests;
    std::vector<expr::CondLeaf> leaves;
    // Treats word offsets as instruction numbers, which holds because none of these tests carries
    // an AUX word.
    for (int i = 0; i < c.tests; ++i) {
      const bytecode::Instruction* ins = fn.f.instructions.get(i);
      ASSERT_NE(ins, nullptr) << c.name;
      tests.push_back(ins);
      expr::Value v;
      v.text = kNames[ins->a];
      // Atom precedence keeps brackets off the names themselves, so brackets in the expected text
      // come from grouping alone, as in "(a or b) and c".
      v.prec = expr::kPrecAtom;
      leaves.push_back(expr::truthLeaf(v, ins->is(bytecode::op::JUMPIF)));
    }
    const expr::CondNode tree = parseTests(fn, tests, leaves, c.fail);
    // An empty expected text means the tree must convert to false; the checks below would read a
    // tree that is not there.
    if (std::string(c.text).empty()) {
      EXPECT_FALSE(tree) << c.name;
      continue;
    }
    ASSERT_TRUE(tree) << c.name;
    EXPECT_EQ(expr::renderCondWithLines(tree).text.str(), c.text) << c.name;
    // Text may hide nesting among equal operators: and[a,b,c] and and[a,and[b,c]] can both read "a
    // and b and c", so the flat group is checked by its shape.
    EXPECT_EQ(shapeOf(tree), c.shape) << c.name;
  }
}


// The first test of a chain, from the function's instructions.
std::vector<const bytecode::Instruction*> chainAt(const structuretest::StructureFake& fn, int pc) {
  return {fn.f.instructions.get(pc)};
}

TEST(NextTest, WhereTheChainGoesOnAndWhereItEnds) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> code;
    int first;      // the chain's one test so far
    int end;        // the region's end; -1 for the whole function
    // Pcs at which the fake's translation leaves a statement behind; a statement cannot sit inside
    // a condition, so the chain has to end there.
    std::vector<int> statementAt;
    int next;       // the test that continues the chain, -1 for none
    const char* leaf;  // its leaf's sense when the jump is taken
  };
  // With the outside jump, pc 0 lands on 0 + 1 + 1 = 2 while the chain starts at pc 1, so the test
  // at 2 has a second way in. At the loop head, JUMPBACK at 3 lands on 3 + 1 - 3 = 1, the
  // candidate itself. In the folded row the leaf reads v1 rather than r1, which shows that the
  // operand's translated value went into the test.
  const std::vector<Case> cases = {
      {"a test right after the first",
       {ad(bytecode::op::JUMPIFNOT, 0, 2), ad(bytecode::op::JUMPIFNOT, 1, 1), abc(bytecode::op::LOADNIL, 3), abc(bytecode::op::RETURN, 0, 1)}, 0, -1, {}, 1,
       "not r1"},
      {"operand code folds into the next test's leaf",
       {ad(bytecode::op::JUMPIFNOT, 0, 3), abc(bytecode::op::MOVE, 1, 2), ad(bytecode::op::JUMPIFNOT, 1, 1), abc(bytecode::op::LOADNIL, 3),
        abc(bytecode::op::RETURN, 0, 1)},
       0, -1, {}, 2, "not v1"},
      {"operand code that leaves a statement ends the chain",
       {ad(bytecode::op::JUMPIFNOT, 0, 3), abc(bytecode::op::MOVE, 1, 2), ad(bytecode::op::JUMPIFNOT, 1, 1), abc(bytecode::op::LOADNIL, 3),
        abc(bytecode::op::RETURN, 0, 1)},
       0, -1, {1}, -1, ""},
      {"an instruction that is never operand code ends the chain",
       {ad(bytecode::op::JUMPIFNOT, 0, 3), abc(bytecode::op::CLOSEUPVALS, 4), ad(bytecode::op::JUMPIFNOT, 1, 1), abc(bytecode::op::LOADNIL, 3),
        abc(bytecode::op::RETURN, 0, 1)},
       0, -1, {}, -1, ""},
      {"a test that control also reaches from outside the chain",
       {ad(bytecode::op::JUMPIF, 3, 1), ad(bytecode::op::JUMPIFNOT, 0, 2), ad(bytecode::op::JUMPIFNOT, 1, 1), abc(bytecode::op::LOADNIL, 4),
        abc(bytecode::op::RETURN, 0, 1)},
       1, -1, {}, -1, ""},
      {"a test at a loop head",
       {ad(bytecode::op::JUMPIFNOT, 0, 3), ad(bytecode::op::JUMPIFNOT, 1, 2), abc(bytecode::op::LOADNIL, 4), ad(bytecode::op::JUMPBACK, 0, -3),
        abc(bytecode::op::RETURN, 0, 1)},
       0, -1, {}, -1, ""},
      {"a test that jumps back",
       {ad(bytecode::op::JUMPIFNOT, 0, 2), ad(bytecode::op::JUMPIFNOT, 1, -2), abc(bytecode::op::LOADNIL, 3), abc(bytecode::op::RETURN, 0, 1)}, 0, -1, {}, -1,
       ""},
      {"a test past the region's end",
       {ad(bytecode::op::JUMPIFNOT, 0, 2), ad(bytecode::op::JUMPIFNOT, 1, 1), abc(bytecode::op::LOADNIL, 3), abc(bytecode::op::RETURN, 0, 1)}, 0, 1, {}, -1,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    structuretest::StructureFake fn(c.code);
    fn.statementAt = c.statementAt;
    // The end is exclusive and counted in words: with end 1, the test at pc 1 lies outside the
    // region.
    const int end = c.end >= 0 ? c.end : static_cast<int>(c.code.size());
    const std::vector<const bytecode::Instruction*> chain = chainAt(fn, c.first);
    Result<std::optional<ChainTest>> n = nextTest(fn, chain, end);
    // The end of a chain is a successful but empty result, so an error fails the case whichever
    // way it should go.
    ASSERT_TRUE(n.ok()) << n.error().message;
    if (c.next < 0) {
      EXPECT_FALSE(n.value().has_value());
      continue;
    }
    ASSERT_TRUE(n.value().has_value());
    EXPECT_EQ(n.value()->test->pc, c.next);
    EXPECT_EQ(n.value()->leaf.pos.text.str(), c.leaf);
  }
}

// The operand code is only translated when a test that could continue the
// chain lies ahead: a then part without one, or a test the last test's jump
// passes over to reach it, ends the chain untouched.
TEST(NextTest, TranslatesOnlyWhereATestMayFollow) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> code;
    int next;  // the test that continues the chain, -1 for none
    std::vector<int> translated;
  };
  // With offset 1 the first jump lands on 2, passing over the MOVE at 1, so the test at 2 is where
  // the first test's jump arrives and not its next operand. With offset 3 it lands on 4, the same
  // test lies inside the then part, and the MOVE is translated for it.
  const std::vector<Case> cases = {
      {"a then part that returns without a test",
       {ad(bytecode::op::JUMPIFNOT, 0, 3), abc(bytecode::op::MOVE, 1, 2), abc(bytecode::op::MOVE, 2, 1), abc(bytecode::op::RETURN, 1, 2),
        abc(bytecode::op::RETURN, 0, 1)},
       -1, {}},
      {"a then part that opens with a call statement",
       {ad(bytecode::op::JUMPIFNOT, 0, 3), abc(bytecode::op::CALL, 1, 1, 1), ad(bytecode::op::JUMPIFNOT, 1, 1), abc(bytecode::op::LOADNIL, 3),
        abc(bytecode::op::RETURN, 0, 1)},
       -1, {}},
      {"a test at the first test's target",
       {ad(bytecode::op::JUMPIFNOT, 0, 1), abc(bytecode::op::MOVE, 1, 2), ad(bytecode::op::JUMPIFNOT, 1, 1), abc(bytecode::op::LOADNIL, 3),
        abc(bytecode::op::RETURN, 0, 1)},
       -1, {}},
      {"operand code before a test inside the then part",
       {ad(bytecode::op::JUMPIFNOT, 0, 3), abc(bytecode::op::MOVE, 1, 2), ad(bytecode::op::JUMPIFNOT, 1, 1), abc(bytecode::op::LOADNIL, 3),
        abc(bytecode::op::RETURN, 0, 1)},
       2, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    structuretest::StructureFake fn(c.code);
    const std::vector<const bytecode::Instruction*> chain = chainAt(fn, 0);
    Result<std::optional<ChainTest>> n = nextTest(fn, chain, static_cast<int>(c.code.size()));
    ASSERT_TRUE(n.ok()) << n.error().message;
    EXPECT_EQ(n.value().has_value() ? n.value()->test->pc : -1, c.next);
    // The result alone would not show needless work, so the translated pcs are compared even when
    // the chain ends.
    EXPECT_EQ(fn.translated, c.translated);
  }
}

// Looking for the next test is a dry run: what the operand code spent of the
// function's extra locals and closure hints comes back, whether the chain
// goes on or not.
TEST(NextTest, DryRunLeavesSnapshotsAndClosureHints) {
  const std::vector<std::uint32_t> code = {ad(bytecode::op::JUMPIFNOT, 0, 3), abc(bytecode::op::MOVE, 1, 2), ad(bytecode::op::JUMPIFNOT, 1, 1),
                                           abc(bytecode::op::LOADNIL, 3), abc(bytecode::op::RETURN, 0, 1)};
  for (const bool leavesStatement : {false, true}) {
    SCOPED_TRACE(leavesStatement ? "the operand code leaves a statement" : "the chain goes on");
    structuretest::StructureFake fn(code);
    fn.spendsAt = {1};
    if (leavesStatement) fn.statementAt = {1};
    // State from before the call makes the restore visible: the count has to return to 2, not to
    // 0, and the earlier hint has to survive.
    fn.addSnapshot();
    fn.addSnapshot();
    fn.addClosureHint({"r9", "earlier", false, false});
    const std::vector<const bytecode::Instruction*> chain = chainAt(fn, 0);
    Result<std::optional<ChainTest>> n = nextTest(fn, chain, static_cast<int>(code.size()));
    ASSERT_TRUE(n.ok()) << n.error().message;
    EXPECT_EQ(n.value().has_value(), !leavesStatement);
    EXPECT_EQ(fn.ledger().snapshots(), 2);
    // A size of exactly one shows that no hint from the dry run stayed, and the assertion guards
    // the index that follows.
    ASSERT_EQ(fn.ledger().closureHints().size(), 1u);
    EXPECT_EQ(fn.ledger().closureHints()[0].name, "earlier");
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::structure

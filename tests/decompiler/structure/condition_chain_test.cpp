// Parsing chains of conditional tests into and/or trees, with stub leaves
// named after the tested registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decompiler/expr/fake_function.h"
#include "decompiler/structure/condition_chain.h"

namespace mordwyn::decompiler {
namespace {

using exprtest::FakeFunction;
using testing::abc;
using testing::ad;

const char* const kNames[] = {"a", "b", "c", "d"};

// The tree's shape: operators and leaf names, groups in brackets.
std::string shapeOf(const condNode& n) {
  if (const condLeaf* l = n.leaf()) return l->pos.Text.str();
  std::string out = n.group()->op + "[";
  for (std::size_t i = 0; i < n.group()->items.size(); ++i) out += (i ? "," : "") + shapeOf(n.group()->items[i]);
  return out + "]";
}

struct ChainCase {
  const char* name;
  std::vector<std::uint32_t> code;  // the tests first, then the then part and a RETURN
  int tests;
  int fail;
  const char* text;   // "" when the tests form no tree
  const char* shape;
};

TEST(ParseTests, ChainsTheCompilerWrites) {
  const std::vector<ChainCase> cases = {
      {"a and b: both jump past the then part",
       {ad(op::JUMPIFNOT, 0, 2), ad(op::JUMPIFNOT, 1, 1), abc(op::LOADNIL, 3), abc(op::RETURN, 0, 1)},
       2, 3, "a and b", "and[a,b]"},
      {"a or b: the first jumps into the then part",
       {ad(op::JUMPIF, 0, 1), ad(op::JUMPIFNOT, 1, 1), abc(op::LOADNIL, 3), abc(op::RETURN, 0, 1)},
       2, 3, "a or b", "or[a,b]"},
      {"a and b or c: the last working split wins, flat groups",
       {ad(op::JUMPIFNOT, 0, 1), ad(op::JUMPIF, 1, 1), ad(op::JUMPIFNOT, 2, 1), abc(op::LOADNIL, 3),
        abc(op::RETURN, 0, 1)},
       3, 4, "a and b or c", "or[and[a,b],c]"},
      {"a or b and c",
       {ad(op::JUMPIF, 0, 2), ad(op::JUMPIFNOT, 1, 2), ad(op::JUMPIFNOT, 2, 1), abc(op::LOADNIL, 3),
        abc(op::RETURN, 0, 1)},
       3, 4, "a or b and c", "or[a,and[b,c]]"},
      {"(a or b) and c",
       {ad(op::JUMPIF, 0, 1), ad(op::JUMPIFNOT, 1, 2), ad(op::JUMPIFNOT, 2, 1), abc(op::LOADNIL, 3),
        abc(op::RETURN, 0, 1)},
       3, 4, "(a or b) and c", "and[or[a,b],c]"},
      {"a and b and c is one group of three",
       {ad(op::JUMPIFNOT, 0, 3), ad(op::JUMPIFNOT, 1, 2), ad(op::JUMPIFNOT, 2, 1), abc(op::LOADNIL, 3),
        abc(op::RETURN, 0, 1)},
       3, 4, "a and b and c", "and[a,b,c]"},
      {"a or b or c is one group of three",
       {ad(op::JUMPIF, 0, 2), ad(op::JUMPIF, 1, 1), ad(op::JUMPIFNOT, 2, 1), abc(op::LOADNIL, 3),
        abc(op::RETURN, 0, 1)},
       3, 4, "a or b or c", "or[a,b,c]"},
      {"a test that jumps elsewhere forms no tree",
       {ad(op::JUMPIFNOT, 0, 2), ad(op::JUMPIFNOT, 1, 2), abc(op::LOADNIL, 3), abc(op::LOADNIL, 4),
        abc(op::RETURN, 0, 1)},
       2, 4, "", ""},
  };
  for (const ChainCase& c : cases) {
    FakeFunction fn(c.code);
    std::vector<const Instruction*> tests;
    std::vector<condLeaf> leaves;
    for (int i = 0; i < c.tests; ++i) {
      const Instruction* ins = fn.f.instructions.get(i);
      ASSERT_NE(ins, nullptr) << c.name;
      tests.push_back(ins);
      Value v;
      v.Text = kNames[ins->A];
      v.Prec = kPrecAtom;
      leaves.push_back(truthLeaf(v, ins->is(op::JUMPIF)));
    }
    const condNode tree = parseTests(fn, tests, leaves, c.fail);
    if (std::string(c.text).empty()) {
      EXPECT_FALSE(tree) << c.name;
      continue;
    }
    ASSERT_TRUE(tree) << c.name;
    EXPECT_EQ(renderCondWithLines(tree, false).Text.str(), c.text) << c.name;
    EXPECT_EQ(shapeOf(tree), c.shape) << c.name;
  }
}

}  // namespace
}  // namespace mordwyn::decompiler

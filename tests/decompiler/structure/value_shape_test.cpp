// Which stretches after a conditional test are value-region candidates,
// decided on real flow facts of small code-word functions and a block's
// pending values: the bounds, single entry, effects that leave the region,
// the one live written register and the every-path-writes rule.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "decompiler/expr/constant_folding.h"
#include "decompiler/expr/expr_test_values.h"
#include "decompiler/expr/fake_function.h"
#include "decompiler/structure/value_shape.h"

namespace mordwyn::decompiler::structure {
namespace {

using expr::exprtest::FakeFunction;
using testing::abc;
using testing::ad;

using Code = std::vector<std::uint32_t>;

// x = a and b or c over a = r0, b = r1, c = r2 into r3.
const Code kAndOr = {ad(bytecode::op::JUMPIFNOT, 0, 2), abc(bytecode::op::MOVE, 3, 1), ad(bytecode::op::JUMPIF, 3, 1), abc(bytecode::op::MOVE, 3, 2),
                     abc(bytecode::op::RETURN, 3, 2)};

// if a then <k copies of r3 = b> else r3 = c: k + 3 nodes.
Code longRegion(int k) {
  // Jump offsets count from the next instruction, so the test at 0 lands on k + 2, the else value,
  // and the JUMP at k + 1 lands on the RETURN at k + 3. With k = 2 the region is positions 0 to 4
  // and the join is 5. The copies all write r3, so only the length changes with k, not the written
  // registers or the number of tests.
  Code c{ad(bytecode::op::JUMPIFNOT, 0, k + 1)};
  for (int i = 0; i < k; ++i) c.push_back(abc(bytecode::op::MOVE, 3, 1));
  c.push_back(ad(bytecode::op::JUMP, 0, 1));
  c.push_back(abc(bytecode::op::MOVE, 3, 2));
  c.push_back(abc(bytecode::op::RETURN, 3, 2));
  return c;
}

// n tests of r0 that all jump to r3 = false, else r3 = true.
Code manyTests(int n) {
  // Test i sits at position i and lands on i + 1 + (n - i) = n + 1 whatever i is, so the offset
  // has to shrink as i grows. With n = 32 the tests fill 0 to 31, each jumps to 33, and the join
  // is the RETURN at 34.
  Code c;
  for (int i = 0; i < n; ++i) c.push_back(ad(bytecode::op::JUMPIFNOT, 0, n - i));
  // The last operand makes LOADB skip one instruction. Without it the true value would run on into
  // the next LOADB and be overwritten with false.
  c.push_back(abc(bytecode::op::LOADB, 3, 1, 1));
  c.push_back(abc(bytecode::op::LOADB, 3, 0));
  c.push_back(abc(bytecode::op::RETURN, 3, 2));
  return c;
}

// The jump path computes r3 with `middle` (one word) before jumping on.
Code withMiddle(std::uint32_t middle, std::uint32_t ret = abc(bytecode::op::RETURN, 3, 2)) {
  // The test at 0 jumps to 4, where r3 = r2. The fall path runs 1, then `middle` at 2, then jumps
  // from 3 to the RETURN at 5. `middle` has to be a complete instruction in one word, since a
  // second word would move the later positions and break both fixed jump offsets.
  return {ad(bytecode::op::JUMPIFNOT, 0, 3), abc(bytecode::op::MOVE, 3, 1), middle, ad(bytecode::op::JUMP, 0, 1), abc(bytecode::op::MOVE, 3, 2), ret};
}

// One row of the candidate table. The defaults describe an accepted region into r3 with r0 to r2
// as parameters, so a row spells out only what differs. `target` and `existing` are compared only
// when a candidate is expected.
struct ShapeCase {
  const char* what;
  Code code;
  int params = 3;
  // Runs on the fresh function and block before the shape is asked for, to put pending values,
  // pins or frame state in place.
  std::function<void(FakeFunction&, expr::Block&)> setup = nullptr;
  bool candidate = true;
  int target = 3;
  // The expected answer of targetExists. It is true, for example, when r3 is a parameter, is
  // pinned or already holds a usable seed.
  bool existing = false;
  int end = -1;  // -1: the code's length
  int at = 0;    // position of the test
};

// A literal as it would be pending had position 0 produced it. Rows put it in r3 to give a path
// that skips the write a value: "false" is accepted there, while "5" is refused.
expr::Value seed(const char* text) {
  expr::Value v = expr::literalValue(text);
  v.origin = v.lastPC = 0;
  return v;
}

// Limits are checked on both sides: 400 nodes pass and 401 fail, 32 tests pass and 33 fail. Many
// other rows reuse kAndOr and change one condition around it. With four parameters instead of
// three, for instance, the same code still gives a candidate, but r3 is now a parameter and so
// counts as existing.
TEST(ValueShape, Candidates) {
  const std::vector<ShapeCase> cases = {
      {"a and b or c", kAndOr},
      {"400 nodes", longRegion(397)},
      {"401 nodes", longRegion(398), 3, nullptr, false},
      {"32 tests", manyTests(32)},
      {"33 tests", manyTests(33), 3, nullptr, false},
      {"two written registers live at the join",
       {ad(bytecode::op::JUMPIFNOT, 0, 3), abc(bytecode::op::MOVE, 3, 1), abc(bytecode::op::MOVE, 4, 1), ad(bytecode::op::JUMP, 0, 2), abc(bytecode::op::MOVE, 3, 2),
        abc(bytecode::op::MOVE, 4, 2), abc(bytecode::op::RETURN, 3, 3)},
       3, nullptr, false},
      {"the same with one of them live at the join",
       {ad(bytecode::op::JUMPIFNOT, 0, 3), abc(bytecode::op::MOVE, 3, 1), abc(bytecode::op::MOVE, 4, 1), ad(bytecode::op::JUMP, 0, 2), abc(bytecode::op::MOVE, 3, 2),
        abc(bytecode::op::MOVE, 4, 2), abc(bytecode::op::RETURN, 3, 2)}},
      {"a call with one result", withMiddle(abc(bytecode::op::CALL, 3, 1, 2))},
      {"a call statement", withMiddle(abc(bytecode::op::CALL, 3, 1, 1)), 3, nullptr, false},
      {"a call with an open result list", withMiddle(abc(bytecode::op::CALL, 3, 1, 0)), 3, nullptr, false},
      {"a store into a table the region made",
       {ad(bytecode::op::JUMPIFNOT, 0, 5), abc(bytecode::op::NEWTABLE, 3, 0, 0), 0, abc(bytecode::op::SETTABLEKS, 2, 3, 0), 0, ad(bytecode::op::JUMP, 0, 1),
        abc(bytecode::op::LOADNIL, 3), abc(bytecode::op::RETURN, 3, 2)}},
      {"a store into a parameter's table",
       {ad(bytecode::op::JUMPIFNOT, 0, 5), abc(bytecode::op::NEWTABLE, 3, 0, 0), 0, abc(bytecode::op::SETTABLEKS, 2, 1, 0), 0, ad(bytecode::op::JUMP, 0, 1),
        abc(bytecode::op::LOADNIL, 3), abc(bytecode::op::RETURN, 3, 2)},
       3, nullptr, false},
      {"a global store",
       {ad(bytecode::op::JUMPIFNOT, 0, 4), abc(bytecode::op::MOVE, 3, 1), abc(bytecode::op::SETGLOBAL, 3, 0, 0), 0, ad(bytecode::op::JUMP, 0, 1),
        abc(bytecode::op::MOVE, 3, 2), abc(bytecode::op::RETURN, 3, 2)},
       3, nullptr, false},
      {"a path that leaves the target unset",
       {ad(bytecode::op::JUMPIFNOT, 0, 1), abc(bytecode::op::MOVE, 3, 1), abc(bytecode::op::RETURN, 3, 2)}, 3, nullptr, false},
      {"unset path with a seed the test does not read",
       {ad(bytecode::op::JUMPIFNOT, 0, 1), abc(bytecode::op::LOADB, 3, 1), abc(bytecode::op::RETURN, 3, 2)}, 3,
       [](FakeFunction&, expr::Block& b) { b.keepPending(3, seed("false")); }, true, 3, true},
      {"unset path with a pending value that is no seed",
       {ad(bytecode::op::JUMPIFNOT, 0, 1), abc(bytecode::op::LOADB, 3, 1), abc(bytecode::op::RETURN, 3, 2)}, 3,
       [](FakeFunction&, expr::Block& b) { b.keepPending(3, seed("5")); }, false},
      {"unset path with a seed the test reads",
       {ad(bytecode::op::JUMPIFNOTEQ, 3, 2), 0, abc(bytecode::op::LOADB, 3, 1), abc(bytecode::op::RETURN, 3, 2)}, 3,
       [](FakeFunction&, expr::Block& b) { b.keepPending(3, seed("false")); }, false},
      {"unset path after a truth test of the target itself: x = x or b",
       {ad(bytecode::op::JUMPIF, 0, 1), abc(bytecode::op::MOVE, 0, 1), abc(bytecode::op::RETURN, 0, 2)}, 2, nullptr, true, 0, true},
      {"no join within the walker's end", kAndOr, 3, nullptr, false, 3, false, 3},
      {"a jump into the region from before it",
       {ad(bytecode::op::JUMPIF, 2, 1), ad(bytecode::op::JUMPIFNOT, 0, 1), abc(bytecode::op::MOVE, 3, 1), abc(bytecode::op::RETURN, 3, 2)}, 3,
       [](FakeFunction&, expr::Block& b) { b.keepPending(3, seed("true")); }, false, 3, false, -1, 1},
      {"dispatch mode", kAndOr, 3, [](FakeFunction& fn, expr::Block&) { fn.frame().mode = expr::EmissionMode::dispatch; }, false},
      {"an open result list pending", kAndOr, 3, [](FakeFunction&, expr::Block& b) { ASSERT_TRUE(b.assignAndTrackTail(5, expr::exprtest::openList("f()"), {}).ok()); }, false},
      {"a boxed target", kAndOr, 3, [](FakeFunction& fn, expr::Block&) { fn.frame().boxed.add(3); }, false},
      {"a parameter as target", kAndOr, 4, nullptr, true, 3, true},
      {"a pinned target", kAndOr, 3, [](FakeFunction&, expr::Block& b) { expr::exprtest::pin(b, 3); }, true, 3, true},
  };
  for (const ShapeCase& c : cases) {
    // Function and block are built anew for each row because setups change them, such as the
    // frame's mode or its boxed registers, and that must not reach the next row.
    FakeFunction fn(c.code, 8, c.params);
    expr::Block b = expr::newBlock(fn, 0, static_cast<int>(c.code.size()));
    if (c.setup) c.setup(fn, b);
    // The walker's end is separate from the block's length. With end = 3 the block still covers
    // all five words of kAndOr, but the join at 4 lies past the end and the region is refused.
    const int end = c.end >= 0 ? c.end : static_cast<int>(c.code.size());
    // Position 0 is the usual test. The row with a jump from before the region starts at 1
    // instead, so that the JUMPIF at 0 lies outside and enters at 2.
    const bytecode::Instruction* test = fn.f.instructions.get(c.at);
    ASSERT_NE(test, nullptr) << c.what;
    std::optional<ValueCandidate> got = valueShape(fn, b, end, *test);
    // Must be an ASSERT: the checks below dereference the result, which is empty when a candidate
    // was expected but refused. A mismatch ends the whole table, not just this row.
    ASSERT_EQ(got.has_value(), c.candidate) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->target, c.target) << c.what;
    EXPECT_EQ(targetExists(*got), c.existing) << c.what;
    EXPECT_EQ(got->first, test->pc) << c.what;
    // The region is half open in effect: the test itself is a node, while the join, where the
    // value is read, is not.
    EXPECT_TRUE(got->hasNode(got->first)) << c.what;
    EXPECT_FALSE(got->hasNode(got->join)) << c.what;
  }
}

// Traces kAndOr exactly. The test at 0 falls to 1 or jumps to 3; the JUMPIF at 2 falls to 3 or
// jumps to 4. Both ways meet at 4, so the nodes are 0 to 3. The second test reads r3 inside the
// region, which does not stop r3 from being the target.
TEST(ValueShape, NodesAndJoinOfAndOr) {
  FakeFunction fn(kAndOr, 8, 3);
  expr::Block b = expr::newBlock(fn, 0, 5);
  std::optional<ValueCandidate> got = valueShape(fn, b, 5, *fn.f.instructions.get(0));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->join, 4);
  EXPECT_EQ(got->nodes, (std::vector<int>{0, 1, 2, 3}));
  // The mask holds r3 alone, although three positions name it: two moves write it and the JUMPIF
  // only reads it.
  EXPECT_EQ(got->written, flow::maskBit(3));
}

// An earlier line that uses r3 makes the target count as existing. A line that declares it as a
// local does not, nor does a line that names another register.
TEST(ValueShape, TargetNamedInTheBlocksLines) {
  FakeFunction fn(kAndOr, 8, 3);
  for (const auto& [line, existing] :
       std::vector<std::pair<std::string, bool>>{{"print(r3)", true}, {"local r3 = 1", false}, {"print(r4)", false}}) {
    // Each line needs its own block, or the text of an earlier row would still be there and decide
    // the later ones.
    expr::Block b = expr::newBlock(fn, 0, 5);
    b.emitRaw(line);
    std::optional<ValueCandidate> got = valueShape(fn, b, 5, *fn.f.instructions.get(0));
    ASSERT_TRUE(got.has_value()) << line;
    b.emitRaw("print(r3)");  // lines after the shape do not count
    // Asked only after the extra line was added, so the rows that expect false show that the
    // answer depends on the lines present when the shape was taken.
    EXPECT_EQ(targetExists(*got), existing) << line;
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::structure

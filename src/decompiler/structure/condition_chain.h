// Chains of conditional tests that make one compound condition: gathering
// the chain, parsing it into an and/or tree, and handing the tree to the
// if-statement shapes.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "common/result.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/expr/block.h"
#include "decompiler/expr/condition_tree.h"
#include "decompiler/structure/structure_context.h"

namespace mordwyn::decompiler {

// The statement that starts with the test `first`, written into the walker's
// block b; `join` is the region's join (its end when it has none).
Result<branchOutcome> branch(structureContext& fn, block& b, int end, int join, loopInfo* loop, bool isWhileHead,
                             bool isWhileLatchEnd, const Instruction& first);

// A test that continues a chain, with its leaf.
struct chainTest {
  const Instruction* test = nullptr;
  condLeaf leaf;
};
// The test that continues the chain, with only operand code (that folds
// into its leaf) in between; nothing when the chain ends. A dry run: what
// the operand code added to the function's ledger is taken back.
Result<std::optional<chainTest>> nextTest(structureContext& fn, std::span<const Instruction* const> chain, int end);

// The condition under which control passes all tests and reaches the
// position after the last one (otherwise control reaches fail); empty when
// the tests do not form one and/or tree.
condNode parseTests(const FunctionContext& fn, std::span<const Instruction* const> tests,
                    std::span<const condLeaf> leaves, int fail);

}  // namespace mordwyn::decompiler

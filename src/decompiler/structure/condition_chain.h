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

namespace mordwyn::decompiler::structure {

// The statement that starts with the test `first`, written into the walker's
// block b; `join` is the region's join (its end when it has none).
Result<BranchOutcome> branch(StructureContext& fn, expr::Block& b, int end, int join, LoopInfo* loop, bool isWhileHead,
                             bool isWhileLatchEnd, const bytecode::Instruction& first);

// A test that continues a chain, with its leaf.
struct ChainTest {
  const bytecode::Instruction* test = nullptr;
  expr::CondLeaf leaf;
};
// The test that continues the chain, with only operand code (that folds
// into its leaf) in between; nothing when the chain ends. A dry run: what
// the operand code added to the function's ledger is taken back.
Result<std::optional<ChainTest>> nextTest(StructureContext& fn, std::span<const bytecode::Instruction* const> chain, int end);

// The condition under which control passes all tests and reaches the
// position after the last one (otherwise control reaches fail); empty when
// the tests do not form one and/or tree.
expr::CondNode parseTests(const expr::FunctionContext& fn, std::span<const bytecode::Instruction* const> tests,
                    std::span<const expr::CondLeaf> leaves, int fail);

}  // namespace mordwyn::decompiler::structure

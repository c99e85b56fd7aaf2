// Which statement a parsed condition chain becomes: a loop condition, a
// break or continue guard, a boolean materialised by two loads, or an if
// statement with or without else (with an earlier join where the flow
// allows it, an inverted guard, or an else part two paths share).
#pragma once

#include <optional>
#include <span>

#include "common/result.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/expr/block.h"
#include "decompiler/expr/condition_tree.h"
#include "decompiler/structure/structure_context.h"

namespace mordwyn::decompiler::structure {

struct ShapeInput {
  expr::Block& b;
  const expr::CondNode& cond;
  std::span<const bytecode::Instruction* const> tests;
  int end = 0;
  int join = 0;
  LoopInfo* loop = nullptr;
  bool isWhileHead = false;
  bool isWhileLatchEnd = false;
};

// The outcome when a shape applies, none when no shape does.
Result<std::optional<BranchOutcome>> shape(StructureContext& fn, const ShapeInput& in);

// An earlier join of an if whose then part starts at start and whose else
// part starts at j, where jumps out of the loop do not count.
std::optional<int> refineJoin(const expr::FunctionContext& fn, int start, int j, int k, int end, const LoopInfo* loop);

// The next statement after `from` starts at least three source lines (plus
// one per loop end in between) below guard line g.
bool hasRoomForMultilineGuard(const expr::FunctionContext& fn, int g, int from);

}  // namespace mordwyn::decompiler::structure

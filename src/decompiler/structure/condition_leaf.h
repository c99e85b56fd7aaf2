// The condition leaf of one conditional test: the tested expression in both
// senses, built from the operands the block holds for the test.
#pragma once

#include <span>

#include "common/result.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/expr/block.h"
#include "decompiler/expr/condition_tree.h"
#include "decompiler/flow/reg_mask.h"
#include "decompiler/structure/structure_context.h"

namespace mordwyn::decompiler::structure {

// The leaf of the test `ins` (JUMPIF, JUMPIFNOT, the comparisons and their
// NOT forms, JUMPXEQK*): `pos` holds when the jump is taken. The operands
// are taken from b; a pending value of one of `protectedRegs` may fold into
// the test although the register stays live after it (a value region keeps
// building that register). Any other opcode fails with "Unsupported
// condition %s".
Result<expr::CondLeaf> leaf(StructureContext& fn, expr::Block& b, const bytecode::Instruction& ins, const flow::RegMask& protectedRegs = {});

// A "<" or "<=" over these two operands reads better with its sides
// swapped: the pending value of the second register comes first in effect
// order, or the first is a constant and the second is not.
bool mirrored(expr::Block& b, std::span<const expr::Operand> ops);

}  // namespace mordwyn::decompiler::structure

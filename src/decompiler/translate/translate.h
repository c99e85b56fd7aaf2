// Translation of single instructions into values and statements of the
// region's statement block: loads, arithmetic, globals, upvalues, table
// reads, calls, method calls, returns and closures.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/expr/block.h"
#include "decompiler/expr/value.h"
#include "decompiler/function/function_state.h"

namespace mordwyn::decompiler::translate {

// One instruction that does not change control flow; gives the position
// where translation continues (after the CALL of a NAMECALL, after the
// CAPTUREs of a closure).
Result<int> translate(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins);
// The value of a constant load (LOADNIL, LOADB, LOADN, LOADK, LOADKX).
Result<expr::Value> load(function::Function& fn, const bytecode::Instruction& ins);

// Calls, method calls and returns.
std::string arguments(std::span<const expr::Value> values, bool keep);
Status call(function::Function& fn, expr::Block& b, std::string_view method, int self, const bytecode::Instruction& ins);
Result<int> namecall(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins);
Status returnValues(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins);

// Closures and the fresh boxes of CLOSEUPVALS.
Result<int> closure(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins);
Status closeUpvalues(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins);

}  // namespace mordwyn::decompiler::translate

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

namespace mordwyn::decompiler {

// One instruction that does not change control flow; gives the position
// where translation continues (after the CALL of a NAMECALL, after the
// CAPTUREs of a closure).
Result<int> translate(Function& fn, block& b, const Instruction& ins);
// The value of a constant load (LOADNIL, LOADB, LOADN, LOADK, LOADKX).
Result<Value> load(Function& fn, const Instruction& ins);

// Calls, method calls and returns.
std::string arguments(std::span<const Value> values, bool keep);
Status call(Function& fn, block& b, std::string_view method, int self, const Instruction& ins);
Result<int> namecall(Function& fn, block& b, const Instruction& ins);
Status returnValues(Function& fn, block& b, const Instruction& ins);

// Closures and the fresh boxes of CLOSEUPVALS.
Result<int> closure(Function& fn, block& b, const Instruction& ins);
Status closeUpvalues(Function& fn, block& b, const Instruction& ins);

}  // namespace mordwyn::decompiler

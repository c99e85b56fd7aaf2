// Table constructors, keyed stores and list stores as translation hands
// them over. Until they are part of the library, a function that builds or
// stores into tables fails to decompile.
#pragma once

#include "common/result.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/emit/function_state.h"
#include "decompiler/expr/block.h"

namespace mordwyn::decompiler {

Status newTable(Function& fn, block& b, const Instruction& ins);
Status store(Function& fn, block& b, const Instruction& ins);
Status setlist(Function& fn, block& b, const Instruction& ins);

}  // namespace mordwyn::decompiler

// Table constructors, keyed stores and list stores as translation hands
// them over. A store into a table whose constructor is still open becomes an
// entry of that constructor when it continues it; any other store becomes an
// assignment statement.
#pragma once

#include "common/result.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/expr/block.h"
#include "decompiler/expr/table_builder.h"
#include "decompiler/function/function_state.h"

namespace mordwyn::decompiler {

Status newTable(Function& fn, block& b, const Instruction& ins);
Status store(Function& fn, block& b, const Instruction& ins);
Status setlist(Function& fn, block& b, const Instruction& ins);

// The constructor a DUPTABLE of constant index d starts from.
Result<std::shared_ptr<TableBuilder>> tableTemplate(Function& fn, std::int64_t d);
tableKey tableKeyFromConstant(const Constant& c);
bool isMultilineNewtableConstructor(Function& fn, const TableBuilder& t, int reg, int origin, int storePC);

}  // namespace mordwyn::decompiler

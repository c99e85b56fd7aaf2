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

namespace mordwyn::decompiler::translate {

Status newTable(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins);
Status store(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins);
Status setlist(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins);

// The constructor a DUPTABLE of constant index d starts from.
Result<std::shared_ptr<expr::TableBuilder>> tableTemplate(function::Function& fn, std::int64_t d);
expr::TableKey tableKeyFromConstant(const bytecode::Constant& c);
bool isMultilineNewtableConstructor(function::Function& fn, const expr::TableBuilder& t, int reg, int origin, int storePC);

}  // namespace mordwyn::decompiler::translate

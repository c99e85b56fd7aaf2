// Assignments of a value to a global, an upvalue or a table slot, and the
// shared base of a compound assignment.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "decompiler/emit/function_state.h"
#include "decompiler/expr/block.h"
#include "decompiler/expr/value.h"

namespace mordwyn::decompiler {

// exact: the emitter works in exact mode, where only a named function takes
// the statement form.
std::string assignment(std::string_view target, const Value& value, bool global, bool exact);

// The base value a field read shares with the store that follows it; none.
std::optional<Value> compoundFieldBase(Function& fn, block& b, const Instruction& ins);

}  // namespace mordwyn::decompiler

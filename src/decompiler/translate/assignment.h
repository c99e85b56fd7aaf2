// Assignments of a value to a global, an upvalue or a table slot: the plain
// form, the function-statement form and the compound form; and the shared
// base that lets a field update come out as `t.f += v`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "decompiler/expr/block.h"
#include "decompiler/expr/value.h"
#include "decompiler/function/function_state.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::translate {

// The statement text storing value into target. global: target names a
// global. exact: the emitter works in exact mode, where only a named function
// takes the function-statement form. With the function's exact-line tags
// on, a value that starts on a later source line than the store's `line`
// (`t.k =` on one line, its value on the next) goes on its own line after
// the "=", tagged with its line.
std::string assignment(std::string_view target, const expr::Value& value, bool global, bool exact,
                       const text::ExactLineTags& tags = {}, int line = 0);

// For a GETTABLEKS at the start of a field update on one line (`t.f = t.f op
// v`, the base a plain unnamed value that nothing else reads): a copy of the
// base's pending Value without effects, which the store can read a second
// time. None when any condition of that shape fails.
std::optional<expr::Value> compoundFieldBase(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins);

}  // namespace mordwyn::decompiler::translate

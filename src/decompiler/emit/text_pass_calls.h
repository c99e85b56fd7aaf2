// The text passes the function text assembly runs over one function's lines:
// local declaration placement, the merging of bare declarations that one
// LOADNIL made, and the naming of locals after the closures they hold.
//
// Each takes a list of lines and gives a new one (or the input) and never
// fails. Until the renaming pass exists, renameLocals gives its input back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "decompiler/expr/function_context.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler {

Lines declareLocals(Lines lines, const std::unordered_set<std::string>& names);

Lines groupLoadNilLocals(Lines lines, const std::unordered_map<std::string, std::int64_t>& firstLoadNilLine);

Lines renameLocals(Lines lines, std::string_view prefix, std::string_view scriptName,
                   const std::unordered_set<std::string>& reserved, bool nested,
                   std::span<const closureDebugHint> hints, bool anyDebugName);

}  // namespace mordwyn::decompiler

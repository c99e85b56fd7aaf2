// The naming of locals after the closures they hold, which the function
// text assembly runs over one function's lines. It never fails; until the
// renaming pass exists it gives its input back.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "decompiler/expr/function_context.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler {

Lines renameLocals(Lines lines, std::string_view prefix, std::string_view scriptName,
                   const TextSet& reserved, bool nested,
                   std::span<const closureDebugHint> hints, bool anyDebugName);

}  // namespace mordwyn::decompiler

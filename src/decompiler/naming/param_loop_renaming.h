// Renaming function parameters and for-loop variables that bear generated
// register names.
#pragma once

#include <cstddef>
#include <string_view>

#include "decompiler/naming/rename_session.h"
#include "decompiler/naming/value_name_rules.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::naming {

// Both rename in place and report whether they changed a line.
bool renameParamsByUsage(RenameSession& session, const FuncSignatures& signatures);
bool renameLoopVarsByUsage(RenameSession& session);
// One step on its own lines (for tests).
bool renameParamsByUsage(text::Lines& lines, std::string_view prefix, const FuncSignatures& signatures);
bool renameLoopVarsByUsage(text::Lines& lines, std::string_view prefix);

struct ParamParens {
  std::ptrdiff_t open = -1;
  std::ptrdiff_t close = -1;
};

// The parameter list of the last function header on the line whose body
// is still open at the end of the line; {-1, -1} when there is none or the
// line ends like a one-line function.
ParamParens findFuncParamParens(std::string_view line);

}  // namespace mordwyn::decompiler::naming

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

}  // namespace mordwyn::decompiler::naming

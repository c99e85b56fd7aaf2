// Giving locals that still bear generated register names meaningful names.
//
// Nested mode runs on one finished function and takes names only from the
// debug hints recorded while it was emitted. Script mode runs once on the
// whole main function and takes names from right-hand sides, the
// feature-flag pcall shape, coroutine creation, the field a table is stored
// under and, for the table a module returns, the script's name; it ends by
// turning dot-defined class functions into methods.
#pragma once

#include <string_view>

#include "decompiler/passes/closure_debug_hint.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler {

struct RenameLocalsOptions {
  std::string_view prefix;      // the register-name prefix
  std::string_view scriptName;  // script mode: the script's name as given with the request
  const TextSet* reserved = nullptr;  // names a rename must not produce (besides those in the lines)
  bool nested = false;
  const ClosureDebugHints* hints = nullptr;
  bool anyDebugName = false;  // some function of the bytecode has a debug name
};

Lines renameLocals(Lines lines, const RenameLocalsOptions& options);

}  // namespace mordwyn::decompiler

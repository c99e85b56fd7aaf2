// Giving locals that still bear generated register names meaningful names.
//
// Nested mode runs on one finished function and takes names only from the
// debug hints recorded while it was emitted, for its own locals: its
// children's bodies it reaches only through their free uses. Script mode runs once on the
// whole main function and takes names from right-hand sides, the
// feature-flag pcall shape, coroutine creation, the field a table is stored
// under and, for the table a module returns, the script's name; it ends by
// turning dot-defined class functions into methods.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "decompiler/passes/closed_units.h"
#include "decompiler/text/closure_debug_hint.h"
#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::naming {

// prefix: the register-name prefix. scriptName: script mode only, the
// script's name as the request cleaned it (an identifier, or empty).
// reserved: names a rename must not produce besides those already in the
// lines. hints: nested mode only, the function's hints in emission order.
// anyDebugName: some function of the bytecode has a debug name.
text::Lines renameLocals(text::Lines lines, std::string_view prefix, std::string_view scriptName,
                   const text::TextSet& reserved, bool nested,
                   std::span<const text::ClosureDebugHint> hints, bool anyDebugName);

struct RenameLocalsOptions {
  std::string_view prefix;
  std::string_view scriptName;
  const text::TextSet* reserved = nullptr;
  bool nested = false;
  std::span<const text::ClosureDebugHint> hints;
  bool anyDebugName = false;
  // A function value becomes a function statement only under its own debug
  // name, the name that statement gives it (exact mode).
  bool keepFunctionNames = false;
  // The units the lines' placeholders stand for (closed_units.h): their
  // words are reserved too, and a name a unit pins is not renamed.
  const passes::ClosedUnits* units = nullptr;
};
text::Lines renameLocals(text::Lines lines, const RenameLocalsOptions& options);
// The same on a document whose prefix is options.prefix, edited in place.
void renameLocals(text::LineDocument& document, const RenameLocalsOptions& options);

}  // namespace mordwyn::decompiler::naming

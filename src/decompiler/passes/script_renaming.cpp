/*
 * Runs script-wide renaming as a chain in which each step takes the lines the previous one
 * returned: dead multiple-assignment declarations are merged first, registers are renamed next,
 * and a refinement step runs last if the caller supplied one.
 */
#include "decompiler/passes/script_renaming.h"

#include "decompiler/passes/rename_locals.h"
#include "decompiler/passes/temp_elimination.h"

namespace mordwyn::decompiler {

Lines RenameSemanticLocalsForScript(Lines lines, std::string_view prefix, std::string_view scriptName,
                                    const SemanticNamingStep& refineSemanticNames) {
  lines = collapseDeadMultiAssignInit(std::move(lines), prefix);
  RenameLocalsOptions options;
  options.prefix = prefix;
  options.scriptName = scriptName;
  options.nested = false;
  options.anyDebugName = false;
  lines = renameLocals(std::move(lines), options);
  if (refineSemanticNames) lines = refineSemanticNames(std::move(lines), prefix);
  return lines;
}

}  // namespace mordwyn::decompiler

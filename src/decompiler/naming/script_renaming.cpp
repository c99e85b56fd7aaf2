#include "decompiler/naming/script_renaming.h"

#include "decompiler/naming/rename_locals.h"
#include "decompiler/passes/temp_elimination.h"

namespace mordwyn::decompiler::naming {

text::Lines renameSemanticLocalsForScript(text::Lines lines, std::string_view prefix, std::string_view scriptName,
                                    const SemanticNamingStep& refineSemanticNames) {
  lines = passes::collapseDeadMultiAssignInit(std::move(lines), prefix);
  RenameLocalsOptions options;
  options.prefix = prefix;
  options.scriptName = scriptName;
  options.nested = false;
  options.anyDebugName = false;
  // One document for script-mode renaming and the naming step after it.
  text::LineDocument document(std::move(lines), prefix);
  renameLocals(document, options);
  if (refineSemanticNames) refineSemanticNames(document);
  return document.take();
}

}  // namespace mordwyn::decompiler::naming

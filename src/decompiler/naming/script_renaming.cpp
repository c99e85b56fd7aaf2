/*
 * Both entry points edit one document in place: the overload taking lines moves them into a
 * document of its own, delegates to the other overload and takes the edited lines back out.
 */
#include "decompiler/naming/script_renaming.h"

#include "decompiler/naming/rename_locals.h"
#include "decompiler/passes/temp_elimination.h"

namespace mordwyn::decompiler::naming {

void renameSemanticLocalsForScript(text::LineDocument& document, std::string_view scriptName,
                                   const SemanticNamingStep& refineSemanticNames) {
  passes::collapseDeadMultiAssignInit(document);
  RenameLocalsOptions options;
  options.prefix = document.prefix();
  options.scriptName = scriptName;
  options.nested = false;
  options.anyDebugName = false;
  renameLocals(document, options);
  // An empty std::function tests false, and calling it would throw std::bad_function_call, so the
  // step is then skipped.
  if (refineSemanticNames) refineSemanticNames(document);
}

text::Lines renameSemanticLocalsForScript(text::Lines lines, std::string_view prefix, std::string_view scriptName,
                                          const SemanticNamingStep& refineSemanticNames) {
  text::LineDocument document(std::move(lines), prefix);
  renameSemanticLocalsForScript(document, scriptName, refineSemanticNames);
  return document.take();
}

}  // namespace mordwyn::decompiler::naming

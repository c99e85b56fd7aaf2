// Where each whole-script pass is wired in. The usage-based naming step and
// the annotation passes are not part of the library yet (the first two give
// their input back); wiring one is a change of its line here.
#include "decompiler/emit/script_passes.h"

#include <utility>

#include "decompiler/passes/blank_lines.h"
#include "decompiler/passes/script_renaming.h"
#include "decompiler/passes/temp_elimination.h"

namespace mordwyn::decompiler {

Lines renameSemanticLocalsPass(Lines lines, std::string_view prefix, std::string_view scriptName) {
  return RenameSemanticLocalsForScript(std::move(lines), prefix, scriptName);
}

Lines eliminateTempVarsPass(Lines lines, std::string_view prefix, bool anyLineInfo) {
  return eliminateTempVars(std::move(lines), prefix, anyLineInfo);
}

Lines annotateSmartLocalsPass(Lines lines, const ExternalTypeDetector*) { return lines; }

Lines renameTypedRegistersPass(Lines lines, std::string_view, const ExternalTypeDetector*) { return lines; }

Lines formatWhitespacePass(Lines lines) { return FormatWhitespace(lines); }

}  // namespace mordwyn::decompiler

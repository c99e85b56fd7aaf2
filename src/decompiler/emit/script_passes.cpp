// Where each whole-script pass is wired in, in the order the driver runs them.
#include "decompiler/emit/script_passes.h"

#include <utility>

#include "decompiler/naming/semantic_names.h"
#include "decompiler/naming/smart_locals.h"
#include "decompiler/naming/typed_reg_naming.h"
#include "decompiler/passes/blank_lines.h"
#include "decompiler/passes/script_renaming.h"
#include "decompiler/passes/temp_elimination.h"

namespace mordwyn::decompiler {

// Hands refineSemanticNames to the renaming pass as an argument, so this wrapper is where the two
// are tied together.
Lines renameSemanticLocalsPass(Lines lines, std::string_view prefix, std::string_view scriptName) {
  return RenameSemanticLocalsForScript(std::move(lines), prefix, scriptName, refineSemanticNames);
}

// anyLineInfo goes through unchanged; the lines are moved, so the caller's argument is spent if it
// was moved in.
Lines eliminateTempVarsPass(Lines lines, std::string_view prefix, bool anyLineInfo) {
  return eliminateTempVars(std::move(lines), prefix, anyLineInfo);
}

// The detector is a borrowed pointer, passed on without a null check.
Lines annotateSmartLocalsPass(Lines lines, const ExternalTypeDetector* detector) {
  return AnnotateSmartLocals(std::move(lines), detector);
}

// Needs the same prefix the registers were emitted with to recognise their names.
Lines renameTypedRegistersPass(Lines lines, std::string_view prefix, const ExternalTypeDetector* detector) {
  return RenameTypedRegisters(std::move(lines), prefix, detector);
}

Lines formatWhitespacePass(Lines lines) { return FormatWhitespace(lines); }

}  // namespace mordwyn::decompiler

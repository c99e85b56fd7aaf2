// Where each whole-script pass is wired in. The naming, temporary and
// annotation passes are not part of the library yet and give their input
// back; wiring one is a change of its line here.
#include "decompiler/emit/script_passes.h"

#include "decompiler/passes/blank_lines.h"

namespace mordwyn::decompiler {

Lines renameSemanticLocalsPass(Lines lines, std::string_view, std::string_view) { return lines; }

Lines eliminateTempVarsPass(Lines lines, std::string_view, bool) { return lines; }

Lines annotateSmartLocalsPass(Lines lines, const ExternalTypeDetector*) { return lines; }

Lines renameTypedRegistersPass(Lines lines, std::string_view, const ExternalTypeDetector*) { return lines; }

Lines formatWhitespacePass(Lines lines) { return FormatWhitespace(lines); }

}  // namespace mordwyn::decompiler

// The whole-script passes the driver runs over the main function's lines
// outside exact mode, in this order. Each takes lines and gives new lines
// (or its input) and never fails.
#pragma once

#include <string_view>

#include "decompiler/text/line_model.h"
#include "decompiler/types/type_registry.h"

namespace mordwyn::decompiler {

Lines renameSemanticLocalsPass(Lines lines, std::string_view prefix, std::string_view scriptName);
Lines eliminateTempVarsPass(Lines lines, std::string_view prefix, bool anyLineInfo);
Lines annotateSmartLocalsPass(Lines lines, const ExternalTypeDetector* detector);
Lines renameTypedRegistersPass(Lines lines, std::string_view prefix, const ExternalTypeDetector* detector);
Lines formatWhitespacePass(Lines lines);

}  // namespace mordwyn::decompiler

// The first form of typed register naming, which reads every line that may
// hold a name for each allocation. The tests hold the indexed form to its
// names.
#pragma once

#include <string_view>

#include "decompiler/text/line_model.h"
#include "decompiler/types/type_detector.h"

namespace mordwyn::decompiler::reference {

Lines RenameTypedRegisters(Lines lines, std::string_view prefix, const ExternalTypeDetector* detector);

}  // namespace mordwyn::decompiler::reference

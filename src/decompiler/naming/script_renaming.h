// The renaming pass over a whole script's main function, outside exact
// mode: a temporary collapse, script-mode local renaming, then usage-based
// naming.
#pragma once

#include <functional>
#include <string_view>

#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::naming {

// The usage-based naming step, on the script's document (its prefix is the
// register prefix). It lives with the naming passes, which build on these
// passes, so the caller hands it in; an empty function leaves the lines as
// they are.
using SemanticNamingStep = std::function<void(text::LineDocument&)>;

// On the script's document, whose prefix is the register prefix.
void renameSemanticLocalsForScript(text::LineDocument& document, std::string_view scriptName,
                                   const SemanticNamingStep& refineSemanticNames = {});
// The same on lines of their own (tests, benchmarks).
text::Lines renameSemanticLocalsForScript(text::Lines lines, std::string_view prefix, std::string_view scriptName,
                                          const SemanticNamingStep& refineSemanticNames = {});

}  // namespace mordwyn::decompiler::naming

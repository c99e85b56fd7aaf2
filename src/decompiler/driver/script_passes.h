// The whole-script passes, as one ordered list: the decompile entry runs
// them over the main function's lines outside exact mode, and benchmarks
// run the same list. The lines become one document that every pass reads
// and edits in turn; no pass fails.
#pragma once

#include <span>
#include <string_view>

#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"
#include "decompiler/types/type_registry.h"

namespace mordwyn::decompiler::driver {

// What the passes read besides the document.
struct ScriptPassInput {
  std::string_view prefix;      // the emitter's generated-name prefix
  std::string_view scriptName;  // cleaned; "" when the host gave none
  bool anyLineInfo = false;     // some prototype has line information
  const types::ExternalTypeDetector* detector = nullptr;  // null: no type system
};

struct ScriptPass {
  const char* name;
  void (*run)(text::LineDocument& document, const ScriptPassInput& input);
};

// Semantic renaming, temporary elimination, smart-local annotation, typed
// register naming and the layout, in that order.
std::span<const ScriptPass> scriptPasses();

// The document the passes work on: the lines, with the prefix's generated
// names indexed.
text::LineDocument scriptDocument(text::Lines lines, const ScriptPassInput& input);

// Every pass of the list over the lines' document, in order; the lines it
// ends with.
text::Lines runScriptPasses(text::Lines lines, const ScriptPassInput& input);

}  // namespace mordwyn::decompiler::driver

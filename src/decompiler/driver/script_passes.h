// The whole-script passes, as one ordered list: the decompile entry runs
// them over the main function's lines outside exact mode, and benchmarks
// run the same list. Each takes lines and gives new lines (or its input)
// and never fails.
#pragma once

#include <span>
#include <string_view>

#include "decompiler/text/line_model.h"
#include "decompiler/types/type_registry.h"

namespace mordwyn::decompiler::driver {

// What the passes read besides the lines.
struct ScriptPassInput {
  std::string_view prefix;      // the emitter's generated-name prefix
  std::string_view scriptName;  // cleaned; "" when the host gave none
  bool anyLineInfo = false;     // some prototype has line information
  const types::ExternalTypeDetector* detector = nullptr;  // null: no type system
};

struct ScriptPass {
  const char* name;
  text::Lines (*run)(text::Lines lines, const ScriptPassInput& input);
};

// Semantic renaming, temporary elimination, smart-local annotation, typed
// register naming and the layout, in that order.
std::span<const ScriptPass> scriptPasses();

// Every pass of the list over the lines, in order.
text::Lines runScriptPasses(text::Lines lines, const ScriptPassInput& input);

}  // namespace mordwyn::decompiler::driver

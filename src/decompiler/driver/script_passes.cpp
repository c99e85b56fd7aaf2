#include "decompiler/driver/script_passes.h"

#include <array>
#include <utility>

#include "decompiler/naming/script_renaming.h"
#include "decompiler/naming/semantic_names.h"
#include "decompiler/naming/smart_locals.h"
#include "decompiler/naming/typed_reg_naming.h"
#include "decompiler/passes/blank_lines.h"
#include "decompiler/passes/temp_elimination.h"

namespace mordwyn::decompiler::driver {

namespace {

constexpr std::array<ScriptPass, 5> kScriptPasses = {{
    {"semantic renaming",
     [](text::Lines lines, const ScriptPassInput& in) {
       return naming::renameSemanticLocalsForScript(std::move(lines), in.prefix, in.scriptName, naming::refineSemanticNames);
     }},
    {"temporary elimination",
     [](text::Lines lines, const ScriptPassInput& in) { return passes::eliminateTempVars(std::move(lines), in.prefix, in.anyLineInfo); }},
    {"smart-local annotation",
     [](text::Lines lines, const ScriptPassInput& in) { return naming::annotateSmartLocals(std::move(lines), in.detector); }},
    {"typed register naming",
     [](text::Lines lines, const ScriptPassInput& in) { return naming::renameTypedRegisters(std::move(lines), in.prefix, in.detector); }},
    {"layout", [](text::Lines lines, const ScriptPassInput&) { return passes::formatWhitespace(std::move(lines)); }},
}};

}  // namespace

std::span<const ScriptPass> scriptPasses() { return kScriptPasses; }

text::Lines runScriptPasses(text::Lines lines, const ScriptPassInput& input) {
  for (const ScriptPass& pass : kScriptPasses) lines = pass.run(std::move(lines), input);
  return lines;
}

}  // namespace mordwyn::decompiler::driver

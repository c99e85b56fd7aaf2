#include "decompiler/driver/script_passes.h"

#include <array>
#include <utility>

#include "decompiler/naming/script_renaming.h"
#include "decompiler/naming/semantic_names.h"
#include "decompiler/naming/smart_locals.h"
#include "decompiler/naming/typed_reg_naming.h"
#include "decompiler/passes/blank_lines.h"
#include "decompiler/passes/temp_elimination.h"

namespace mordwyn::decompiler {

namespace {

constexpr std::array<ScriptPass, 5> kScriptPasses = {{
    {"semantic renaming",
     [](Lines lines, const ScriptPassInput& in) {
       return RenameSemanticLocalsForScript(std::move(lines), in.prefix, in.scriptName, refineSemanticNames);
     }},
    {"temporary elimination",
     [](Lines lines, const ScriptPassInput& in) { return eliminateTempVars(std::move(lines), in.prefix, in.anyLineInfo); }},
    {"smart-local annotation",
     [](Lines lines, const ScriptPassInput& in) { return AnnotateSmartLocals(std::move(lines), in.detector); }},
    {"typed register naming",
     [](Lines lines, const ScriptPassInput& in) { return RenameTypedRegisters(std::move(lines), in.prefix, in.detector); }},
    {"layout", [](Lines lines, const ScriptPassInput&) { return FormatWhitespace(lines); }},
}};

}  // namespace

std::span<const ScriptPass> scriptPasses() { return kScriptPasses; }

Lines runScriptPasses(Lines lines, const ScriptPassInput& input) {
  for (const ScriptPass& pass : kScriptPasses) lines = pass.run(std::move(lines), input);
  return lines;
}

}  // namespace mordwyn::decompiler

/*
 * Holds the ordered table of whole-script passes and runs it over one shared document. Each entry
 * is a captureless lambda that fits a pass's own parameters to the common run signature, picking
 * out of ScriptPassInput just what that pass needs. The lines are moved into the document, edited
 * in place by one pass after another, and taken out again at the end.
 */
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

// The array size is written by hand: raising it without adding an entry leaves a null run pointer,
// which runScriptPasses would call.
constexpr std::array<ScriptPass, 5> kScriptPasses = {{
    {"semantic renaming",
     [](text::LineDocument& document, const ScriptPassInput& in) {
       naming::renameSemanticLocalsForScript(document, in.scriptName, naming::refineSemanticNames);
     }},
    {"temporary elimination",
     [](text::LineDocument& document, const ScriptPassInput& in) { passes::eliminateTempVars(document, in.anyLineInfo); }},
    {"smart-local annotation",
     [](text::LineDocument& document, const ScriptPassInput& in) { naming::annotateSmartLocals(document, in.detector); }},
    {"typed register naming",
     [](text::LineDocument& document, const ScriptPassInput& in) { naming::renameTypedRegisters(document, in.detector); }},
    {"layout", [](text::LineDocument& document, const ScriptPassInput&) { passes::formatWhitespace(document); }},
}};

}  // namespace

std::span<const ScriptPass> scriptPasses() { return kScriptPasses; }

text::LineDocument scriptDocument(text::Lines lines, const ScriptPassInput& input) {
  return text::LineDocument(std::move(lines), input.prefix);
}

text::Lines runScriptPasses(text::Lines lines, const ScriptPassInput& input) {
  text::LineDocument document = scriptDocument(std::move(lines), input);
  for (const ScriptPass& pass : kScriptPasses) pass.run(document, input);
  return document.take();
}

}  // namespace mordwyn::decompiler::driver

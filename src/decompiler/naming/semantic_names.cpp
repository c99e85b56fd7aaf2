/*
 * Runs the renaming steps in rounds over one document. The session and both indexes are built once
 * and outlive the loop, so each round starts from what earlier rounds left in them and in the
 * document.
 */
#include "decompiler/naming/semantic_names.h"

#include "decompiler/naming/local_renaming.h"
#include "decompiler/naming/param_loop_renaming.h"
#include "decompiler/naming/rename_session.h"
#include "decompiler/naming/signature_index.h"
#include "decompiler/naming/value_name_rules.h"

namespace mordwyn::decompiler::naming {

namespace {
constexpr int maxRounds = 4;
}  // namespace

void refineSemanticNames(text::LineDocument& document) {
  if (document.size() == 0) return;
  // One document and one set of indexes for every step of every round.
  RenameSession session(document);
  ScriptSignatures scriptSignatures(document);
  KnownCallLines calls(document, scriptSignatures.current());
  for (int round = 0; round < maxRounds; ++round) {
    const FuncSignatures& signatures = scriptSignatures.current();
    // The signatures may have been rebuilt by current(), so the call index is pointed at them
    // before any step asks it.
    calls.use(signatures);
    bool changed = promoteDeadSemanticAssigns(session);
    // The call stands left of ||: with the operands swapped, an earlier change would short-circuit
    // and skip this step.
    changed = renameParamsByUsage(session, signatures) || changed;
    changed = renameLocalsByUsage(session, calls) || changed;
    changed = renameLoopVarsByUsage(session) || changed;
    if (!changed) break;
  }
}

text::Lines withSemanticNames(text::Lines lines, std::string_view prefix) {
  text::LineDocument document(std::move(lines), prefix);
  refineSemanticNames(document);
  return document.take();
}

}  // namespace mordwyn::decompiler::naming

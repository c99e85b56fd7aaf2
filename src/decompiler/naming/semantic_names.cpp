#include "decompiler/naming/semantic_names.h"

#include "decompiler/naming/local_renaming.h"
#include "decompiler/naming/param_loop_renaming.h"
#include "decompiler/naming/rename_session.h"
#include "decompiler/naming/value_name_rules.h"

namespace mordwyn::decompiler {

namespace {
constexpr int maxRounds = 4;
}  // namespace

Lines refineSemanticNames(Lines lines, std::string_view prefix) {
  if (lines.empty()) return lines;
  // One document and one set of indexes for every step of every round.
  RenameSession session(std::move(lines), prefix);
  for (int round = 0; round < maxRounds; ++round) {
    const FuncSignatures signatures = buildFuncSignatures(session.lines());
    bool changed = promoteDeadSemanticAssigns(session);
    changed = renameParamsByUsage(session, signatures) || changed;
    changed = renameLocalsByUsage(session, signatures) || changed;
    changed = renameLoopVarsByUsage(session) || changed;
    if (!changed) break;
  }
  return session.take();
}

}  // namespace mordwyn::decompiler

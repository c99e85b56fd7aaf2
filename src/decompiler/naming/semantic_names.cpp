#include "decompiler/naming/semantic_names.h"

#include "decompiler/naming/local_renaming.h"
#include "decompiler/naming/param_loop_renaming.h"
#include "decompiler/naming/value_name_rules.h"

namespace mordwyn::decompiler {

namespace {
constexpr int maxRounds = 4;
}  // namespace

Lines refineSemanticNames(Lines out, std::string_view prefix) {
  if (out.empty()) return out;
  for (int round = 0; round < maxRounds; ++round) {
    const FuncSignatures signatures = buildFuncSignatures(out);
    bool changed = promoteDeadSemanticAssigns(out, prefix);
    changed = renameParamsByUsage(out, prefix, signatures) || changed;
    changed = renameLocalsByUsage(out, prefix, signatures) || changed;
    changed = renameLoopVarsByUsage(out, prefix) || changed;
    if (!changed) break;
  }
  return out;
}

}  // namespace mordwyn::decompiler

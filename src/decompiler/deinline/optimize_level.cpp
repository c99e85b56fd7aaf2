#include "decompiler/deinline/optimize_level.h"

#include <set>

#include "decompiler/deinline/deinline_apply.h"
#include "decompiler/deinline/deinline_search.h"
#include "decompiler/deinline/inline_candidates.h"
#include "decompiler/deinline/optimize_signals.h"

namespace mordwyn::decompiler::deinline {

std::string_view OptimizeLevel::directive() const {
  switch (value) {
    case 0: return "--!optimize 0";
    case 1: return "--!optimize 1";
    case 2: return "--!optimize 2";
    default: return "";
  }
}

OptimizeLevel detectLevelAndDeinline(bytecode::Bytecode& bytecode, const request::DecompileRequest& request,
                                     bytecode::DecodedProgram& program) {
  const bool roblox = request.roblox();
  const std::optional<OptimizeSignals> signals = scanOptimizeSignals(bytecode, program);
  if (!signals) return {};
  const OptimizeSignals& s = *signals;
  if (s.isDefiniteO0()) return 0;

  OptimizeLevel level;
  std::set<int> changed;
  {
    // The records point into the program; they die before it is touched.
    DeinlineSearch search = findDeinlineMatchesWithDecoded(bytecode, roblox, program);
    if (!search.matches.empty() && search.infos) {
      changed = applyDeinlineMatches(bytecode, *search.infos, search.matches, roblox);
      for (const auto& [caller, list] : search.matches)
        if (!list.empty()) changed.insert(caller);
      level = 2;
    } else if (s.lineBeforeDefined) {
      level = 2;
    } else if (s.hasO1Opcode && !s.usesFenv && search.infos && hasUninlinedInlineCandidate(bytecode, *search.infos)) {
      level = 1;
    }
  }
  for (const int index : changed) program.redecode(bytecode, index);
  return level;
}

}  // namespace mordwyn::decompiler::deinline

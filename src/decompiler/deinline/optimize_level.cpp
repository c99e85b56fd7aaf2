#include "decompiler/deinline/optimize_level.h"

#include <set>

#include "decompiler/deinline/deinline_apply.h"
#include "decompiler/deinline/deinline_search.h"
#include "decompiler/deinline/inline_candidates.h"
#include "decompiler/deinline/optimize_signals.h"

namespace mordwyn::decompiler {

std::string_view OptimizeLevel::Directive() const {
  switch (value) {
    case 0: return "--!optimize 0";
    case 1: return "--!optimize 1";
    case 2: return "--!optimize 2";
    default: return "";
  }
}

detectedOptimizeLevel detectOptimizeLevelForDecompileWithDecoded(Bytecode& bytecode, const DecompileRequest& request) {
  const bool roblox = request.roblox();
  detectedOptimizeLevel out;
  scannedSignals scan = scanOptimizeSignals(bytecode, roblox);
  const optimizeSignals& s = scan.signals;
  if (!s.ok) return out;
  out.decodedInsts = std::move(scan.decodedInsts);
  out.decodedOrders = std::move(scan.decodedOrders);
  if (s.isDefiniteO0()) {
    out.level = 0;
    return out;
  }

  std::set<int> changed;
  {
    // The records point into the decoded lists; they die before the lists
    // are handed back or touched.
    deinlineSearch search = findDeinlineMatchesWithDecoded(bytecode, roblox, out.decodedInsts, out.decodedOrders);
    if (!search.matches.empty() && search.infos) {
      changed = applyDeinlineMatches(bytecode, *search.infos, search.matches, roblox);
      for (const auto& [caller, list] : search.matches)
        if (!list.empty()) changed.insert(caller);
      out.level = 2;
    } else if (s.lineBeforeDefined) {
      out.level = 2;
    } else if (s.hasO1Opcode && !s.usesFenv && search.infos && hasUninlinedInlineCandidate(bytecode, *search.infos)) {
      out.level = 1;
    }
  }
  for (const int index : changed) {
    if (index < 0) continue;
    const auto i = static_cast<std::size_t>(index);
    if (i < out.decodedInsts.size()) out.decodedInsts[i].reset();
    if (i < out.decodedOrders.size()) out.decodedOrders[i].clear();
  }
  return out;
}

}  // namespace mordwyn::decompiler

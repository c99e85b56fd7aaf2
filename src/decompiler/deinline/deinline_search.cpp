#include "decompiler/deinline/deinline_search.h"

namespace mordwyn::decompiler {

deinlineSearch findDeinlineMatchesWithDecoded(const Bytecode& bytecode, bool roblox,
                                              const std::vector<std::optional<InstructionMap>>& decodedInsts,
                                              const std::vector<std::vector<int>>& decodedOrders) {
  deinlineSearch out;
  if (bytecode.Protos.size() < 2) return out;
  out.infos = analyzeForDeinlineWithDecoded(bytecode, roblox, decodedInsts, decodedOrders);
  return out;
}

}  // namespace mordwyn::decompiler

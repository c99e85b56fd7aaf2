// Finding the bodies of small local functions that the compiler copied into
// their callers.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/decode.h"
#include "decompiler/deinline/inline_match.h"
#include "decompiler/deinline/proto_info.h"

namespace mordwyn::decompiler {

struct deinlineSearch {
  // One record per prototype; absent with fewer than two prototypes or when
  // one cannot be decoded.
  std::optional<std::vector<protoInfo>> infos;
  // Caller prototype -> its matches in position order.
  std::map<int, std::vector<inlineMatch>> matches;
};

// The records point into the decoded lists, which must outlive the result.
// The body matcher is not part of the library yet, so no copy is reported.
deinlineSearch findDeinlineMatchesWithDecoded(const Bytecode& bytecode, bool roblox,
                                              const std::vector<std::optional<InstructionMap>>& decodedInsts,
                                              const std::vector<std::vector<int>>& decodedOrders);

}  // namespace mordwyn::decompiler

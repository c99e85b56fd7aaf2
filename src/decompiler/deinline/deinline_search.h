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

namespace mordwyn::decompiler::deinline {

struct DeinlineSearch {
  // One record per prototype; absent with fewer than two prototypes or when
  // one cannot be decoded.
  std::optional<std::vector<ProtoInfo>> infos;
  // Caller prototype -> its matches in position order.
  std::map<int, std::vector<InlineMatch>> matches;
};

// The records point into the program, which must outlive the result.
DeinlineSearch findDeinlineMatchesWithDecoded(const bytecode::Bytecode& bytecode, bool roblox, const bytecode::DecodedProgram& program);

// The closure of `callee` can be read at position `pc` of `caller`: from its
// creating register when the caller creates it, otherwise through the chain
// of functions between its creator and the caller, with the creating
// register left alone until the chain's closure is made.
bool calleeAccessible(const bytecode::Bytecode& bytecode, const std::vector<ProtoInfo>& infos, int caller, int callee, int pc);

}  // namespace mordwyn::decompiler::deinline

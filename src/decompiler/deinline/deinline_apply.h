// Rewriting inlined copies back into calls of their functions.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/deinline/inline_match.h"
#include "decompiler/deinline/proto_info.h"

namespace mordwyn::decompiler::deinline {

// Replaces, in place, the windows of `matches` by calls, threading each
// callee's closure down to callers that do not create it through new
// upvalues, and gives the indexes of the prototypes it replaced. A rewrite
// that cannot be completed leaves the bytecode unchanged (the records'
// upvalue origins may have grown).
std::set<int> applyDeinlineMatches(bytecode::Bytecode& bytecode, std::vector<ProtoInfo>& infos,
                                   const std::map<int, std::vector<InlineMatch>>& matches, bool roblox);

}  // namespace mordwyn::decompiler::deinline

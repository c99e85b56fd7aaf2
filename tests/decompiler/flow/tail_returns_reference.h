// The first, walking form of tail-return unthreading: one depth-first walk
// of the code after the branch per candidate RETURN and linear scans over
// the loops and forward tests. Slow on long functions, but plainly the
// rules themselves; the tests hold the indexed form to its results.
#pragma once

#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/decode.h"

namespace mordwyn::decompiler::flow::reference {

void unthreadTailReturnsByWalking(bytecode::InstructionMap& instructions, const std::vector<int>& order, const bytecode::Proto& proto,
                                  bool roblox);

}  // namespace mordwyn::decompiler::flow::reference

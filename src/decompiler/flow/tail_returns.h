// Tail-return unthreading: a conditional branch that ends in a RETURN
// repeating a later RETURN, which the code after the branch leads to, gets a
// JUMP to that later RETURN instead, so that the branch and the code after
// it end in one shared RETURN.
#pragma once

#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/decode.h"

namespace mordwyn::decompiler::flow {

// The position range of one loop, both ends inclusive.
struct LoopSpan {
  int start = 0;
  int end = 0;
};

// Rewrites such RETURNs in `instructions` (whose positions, ascending, are
// `order`) into JUMPs. Only functions that record a source line for every
// code word are touched; the prototype's code words never change. `roblox`
// is the opcode encoding of the code words (for following jump trampolines).
// Never fails.
void unthreadTailReturns(bytecode::InstructionMap& instructions, const std::vector<int>& order, const bytecode::Proto& proto,
                         bool roblox);

}  // namespace mordwyn::decompiler::flow

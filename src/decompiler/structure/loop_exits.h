// How a for loop can end: never run (a numeric loop's skip), run out, or
// jump out of its body. Where the endings differ, a flag local or a result
// variable tells them apart, and the code that only one ending runs is
// wrapped in an if on it.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/expr/block.h"
#include "decompiler/flow/reg_mask.h"
#include "decompiler/structure/structure_context.h"

namespace mordwyn::decompiler::structure {

// a and b lead to the same place: the same position after forward jumps, or
// two RETURNs of the same fixed values.
bool sameExit(const StructureContext& fn, int a, int b);

struct ForExits {
  bool numeric = false;
  int exit = 0;  // the position after the latch
  int skip = 0;  // where a numeric loop that never runs goes (normalised)
  std::string ranFlag;
  std::vector<int> bodyPCs;
  flow::RegMask bodyWrites;
  flow::RegMask bodyReads;
  int altExit = 0;  // a second exit the body jumps to, 0 for none
  std::string brokeFlag;
  std::string resultInit;
  flow::RegMask liveAfter;
};

// The exits of the loop prepared by P and closed by latch L inside a region
// ending at `end`. `headerReads` are the registers the header's expressions
// read: a result variable among them would be set before the header reads it.
Result<ForExits> analyseForExits(StructureContext& fn, const bytecode::Instruction& P, const bytecode::Instruction& L, int end,
                                 const flow::RegMask& headerReads);

// After the loop's own lines: the code that depends on how the loop ended,
// written into b; the position where the walk goes on.
Result<int> continueAfterFor(StructureContext& fn, expr::Block& b, const ForExits& x, const bytecode::Instruction& P, int end,
                             LoopInfo* enclosing);

}  // namespace mordwyn::decompiler::structure

// The parts of the facts computation that the full facts and the reduced
// liveness facts share: closure records, the control-flow graph, for-loop
// latches and the register effects with the for-loop kill sets.
#pragma once

#include <vector>

#include "common/result.h"
#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/decode.h"
#include "decompiler/flow/facts.h"

namespace mordwyn::decompiler::flow::factsteps {

// The instructions of one function with the prototype that gives them their
// meaning.
struct FunctionCode {
  const bytecode::Bytecode& bytecode;
  const bytecode::Proto& proto;
  bool roblox;
  const bytecode::InstructionMap& insts;
  const std::vector<int>& order;
  int exit;  // the exit node: the prototype's count of code words
};

// The capture record of every closure instruction. When `claimed` is given,
// it is sized to the code and marks every CAPTURE position a closure claims.
Status collectClosures(const FunctionCode& code, ClosureCaptureMap& closures, std::vector<bool>* claimed);

// Successors of every instruction (the exit has an empty list), checked to be
// instruction starts or the exit, and predecessors in node order.
Status buildGraph(const FunctionCode& code, PcLists& successors, PcLists& preds);

// for-prep position -> its latch, or nullopt.
void findLatches(const FunctionCode& code, const PcLists& preds, PcMap<std::optional<bytecode::Instruction>>& latches);

// uses, defs and writes of every instruction, then the for-loop kill sets
// and the latch writes of the loop variables.
Status effectsAndLoopKills(const FunctionCode& code, const ClosureCaptureMap& closures,
                       const PcMap<std::optional<bytecode::Instruction>>& latches, PcMasks& uses, PcMasks& defs,
                       PcMasks& writes, EdgeKillMap& kills);

// The nodes of the graph: the positions in code order, then the exit.
std::vector<int> graphNodes(const FunctionCode& code);

}  // namespace mordwyn::decompiler::flow::factsteps

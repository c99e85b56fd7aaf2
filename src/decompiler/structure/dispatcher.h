// The dispatch form of a function whose control flow cannot be structured:
// a state machine over instruction positions.
//
// Every register is a one-slot cell of one table, a position variable holds
// the position of the next instruction to run, and a `while` loop picks the
// straight-line block that starts there through a balanced tree of `if`
// tests. Jumps become assignments to the position variable; numeric and
// generic `for` loops stay real loops that run a nested state machine over
// their body. The text calls table.pack, table.unpack, assert and error by
// name, and stops with "Invalid recovered control-flow target" or "Invalid
// recovered dynamic stack" when the recovered program goes astray.
//
// One Dispatcher serves one emission of one prototype, on one thread.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/result.h"
#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/structure/structure_context.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::structure {

// For loops nested deeper than this fail the dispatch form with the
// DecompileError "Control flow is too deeply nested": the nested state
// machines recurse once per level.
inline constexpr int kMaxDispatchLoopDepth = 200;

// One straight-line block of the state machine.
struct DispatchBlock {
  int start = 0;
  text::Lines body;
};

// What one translated instruction gives.
struct DispatchStep {
  text::Lines lines;
  int next = 0;
  bool terminated = false;
};

class Dispatcher {
 public:
  StructureContext* fn = nullptr;
  const bytecode::Proto* proto = nullptr;
  const bytecode::InstructionMap* instructions = nullptr;
  std::string prefix;
  std::string pcVar;         // prefix_pc: the position of the next instruction
  std::string topVar;        // prefix_top: one past the open result list
  std::string registersVar;  // prefix_registers: the register cells, from 0
  std::string indexVar;      // prefix_slot: the control variable of copying loops
  std::set<int> boundaries;  // positions where a block starts
  std::map<int, bytecode::Instruction> loops;  // for-loop preparation -> its latch

  // The prologue: the cell table, the parameters stored into their cells,
  // the position and the top.
  Result<text::Lines> setup() const;
  // One state-machine loop that runs the code of [start, end).
  Result<text::Lines> region(int start, int end);
  // The balanced tree of block tests.
  text::Lines switchBlocks(const std::vector<DispatchBlock>& blocks) const;
  // The text of register r's value: its cell's slot.
  Result<std::string> reg(int r) const;

  // One instruction of a block of the range ending at `end`.
  Result<DispatchStep> instruction(int end, const bytecode::Instruction& ins);
  // A call of text f; skip is 1 for CALL, 2 for the CALL of a NAMECALL.
  Result<text::Lines> call(const std::string& f, int skip, const bytecode::Instruction& ins);
  // Packs the cells base .. top - 1 into the argument table.
  text::Lines arguments(int base);
  // Unpacks the packed result list into the cells from base and sets the top.
  text::Lines storeMulti(int base);
  // A for loop around the state machine of its body, one level deeper.
  Result<DispatchStep> forLoop(int end, const bytecode::Instruction& prep);

  std::string args() { return fn->helper("args"); }
  std::string multi() { return fn->helper("multi"); }

 private:
  Result<DispatchStep> namecallPair(const bytecode::Instruction& ins);
  Result<DispatchStep> single(int end, const bytecode::Instruction& ins);
  Result<std::string> regList(int first, int count) const;

  // How many for loops are open around the instruction being translated.
  int loopDepth_ = 0;
};

// The Dispatcher of a function created in mode "dispatch": its block
// boundaries and for-loop latches. Fails with "Invalid for-loop latch at
// word %d" or "Branch enters an inactive for-loop body at word %d".
Result<Dispatcher> newDispatcher(StructureContext& fn);

}  // namespace mordwyn::decompiler::structure

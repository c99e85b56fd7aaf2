// Register effects and jump targets of single instructions.
//
// These are the building blocks every flow analysis starts from. They are
// free functions taking exactly what they read, so the flow area needs
// nothing from the emitter; `Emitter::usage` and `Emitter::jumpTarget`
// delegate here.
#pragma once

#include <cstdint>
#include <span>

#include "common/result.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/flow/closure_capture_info.h"
#include "decompiler/flow/reg_mask.h"

namespace mordwyn::decompiler::flow {

// What one instruction does to the frame.
struct RegisterEffects {
  RegMask uses;    // registers it reads
  RegMask defs;    // registers whose earlier contents do not survive it
  RegMask writes;  // registers it certainly leaves holding a value it produced
};

// The register effects of `ins` in a frame of `stackSize` registers. Closure
// instructions read the registers their capture record (looked up by the
// instruction's position; it may be missing) captures by value or reference.
// Fails only for a two-register compare jump whose Aux register lies outside
// the frame: "Invalid register %d (stack size %d)".
Result<RegisterEffects> usage(const ClosureCaptureMap& captures, int stackSize, const bytecode::Instruction& ins);

// Whether `ins` may write register `reg`. Open result lists count as writing
// every register from their base up, without the 255 or frame-top bound.
bool insWritesReg(const bytecode::Instruction& ins, long long reg);

// The position `ins` transfers control to, following at most one JUMPX
// trampoline at the target of a jump, test or loop instruction. `code` is the
// prototype's code words, `roblox` the opcode encoding they use. The result is
// not validated; it may lie outside the code (a result beyond the int range
// is clamped to it, which keeps it outside). A JUMPX whose own position lies
// outside `code` is a caller bug and throws InternalFault.
int jumpTarget(std::span<const std::uint32_t> code, bool roblox, const bytecode::Instruction& ins);

}  // namespace mordwyn::decompiler::flow

// Which prototype a closure instruction creates and which CAPTURE
// instructions follow it.
//
// Free functions over the bytecode records, so that the flow facts can
// resolve closures without the emitter; `Emitter::childProto` and
// `Emitter::captures` delegate here.
#pragma once

#include <cstdint>

#include "common/result.h"
#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/flow/closure_capture_info.h"

namespace mordwyn::decompiler::flow {

// The constant at `index` of `proto`, or "Invalid constant index %d".
Result<const bytecode::Constant*> protoConstant(const bytecode::Proto& proto, std::int64_t index);

// The prototype index a closure instruction of `proto` creates: entry D of
// Children for NEWCLOSURE, the ClosureConstant at D otherwise.
Result<int> childProto(const bytecode::Bytecode& bytecode, const bytecode::Proto& proto, const bytecode::Instruction& ins);

// The child of the closure instruction `ins` with exactly as many CAPTURE
// instructions as the child has upvalues, read from ins.nextPC on, each
// checked against the enclosing prototype.
Result<ClosureCaptureInfo> captures(const bytecode::Bytecode& bytecode, const bytecode::InstructionMap& insts, const bytecode::Proto& proto,
                                    const bytecode::Instruction& ins);

}  // namespace mordwyn::decompiler::flow

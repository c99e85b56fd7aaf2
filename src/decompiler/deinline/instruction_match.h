// Whether one caller instruction is the inlined copy of one callee
// instruction under the register correspondence built so far.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/deinline/proto_info.h"

namespace mordwyn::decompiler::deinline {

// The matcher's register correspondence: `use` when the callee reads its
// register (which must stand for the given caller register), `define` when it
// writes it (from then on it stands for the caller register).
using RegisterPairing = std::function<bool(int calleeReg, int callerReg)>;

// A match, and for a jump where the two jumps go.
struct InstructionMatch {
  bool isJump = false;
  int calleeTarget = 0;
  int callerTarget = 0;
};

// `caller` and `callee` index bytecode.protos and `infos`; the caller
// instruction comes first. None when the two do not match.
std::optional<InstructionMatch> matchInstruction(const bytecode::Bytecode& bytecode, const std::vector<ProtoInfo>& infos, int caller,
                                  int callee, const RegisterPairing& use, const RegisterPairing& define,
                                  const bytecode::Instruction& callerIns, const bytecode::Instruction& calleeIns);

// Upvalue `calleeUpval` of the callee and `callerUpval` of the caller hold the
// same variable: the same register of the same prototype, and nothing between
// the two capture sites could have made them different.
bool upvalsMatch(const std::vector<ProtoInfo>& infos, const ProtoInfo& calleeInfo, int calleeUpval,
                 const ProtoInfo& callerInfo, int callerUpval);

}  // namespace mordwyn::decompiler::deinline

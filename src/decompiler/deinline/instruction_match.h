// Whether one caller instruction is the inlined copy of one callee
// instruction under the register correspondence built so far.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/deinline/proto_info.h"

namespace mordwyn::decompiler {

// The matcher's register correspondence: `use` when the callee reads its
// register (which must stand for the given caller register), `define` when it
// writes it (from then on it stands for the caller register).
using registerPairing = std::function<bool(int calleeReg, int callerReg)>;

// A match, and for a jump where the two jumps go.
struct instructionMatch {
  bool isJump = false;
  int calleeTarget = 0;
  int callerTarget = 0;
};

// `caller` and `callee` index bytecode.Protos and `infos`; the caller
// instruction comes first. None when the two do not match.
std::optional<instructionMatch> matchInstruction(const Bytecode& bytecode, const std::vector<protoInfo>& infos, int caller,
                                  int callee, const registerPairing& use, const registerPairing& define,
                                  const Instruction& callerIns, const Instruction& calleeIns);

// Upvalue `calleeUpval` of the callee and `callerUpval` of the caller hold the
// same variable: the same register of the same prototype, and nothing between
// the two capture sites could have made them different.
bool upvalsMatch(const std::vector<protoInfo>& infos, const protoInfo& calleeInfo, int calleeUpval,
                 const protoInfo& callerInfo, int callerUpval);

}  // namespace mordwyn::decompiler

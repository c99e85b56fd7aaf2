// Calls that -O2 would have inlined: a function small and simple enough that
// the compiler always inlines it, still called directly, means -O1.
#pragma once

#include <optional>
#include <unordered_map>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/deinline/proto_info.h"

namespace mordwyn::decompiler::deinline {

// The compiler keeps a call out of line when its function register or the
// callee's frame would take too many registers.
inline constexpr int kInlineMaxCallRegister = 127;
inline constexpr int kInlineMaxCalleeFrame = 32;

// Guaranteed inline candidates, looked up by the register their closure is
// created into.
class InlineCandidates {
 public:
  InlineCandidates(const std::vector<ProtoInfo>& infos, const std::vector<int>& candidates);
  bool empty() const { return count_ == 0; }
  // The lowest-indexed candidate that `parent` creates into `reg` at or
  // before `pc` (pass no pc to accept any site).
  std::optional<int> find(int parent, int reg, std::optional<int> pc) const;

 private:
  const std::vector<ProtoInfo>& infos_;
  std::unordered_map<long long, std::vector<int>> byRegister_;  // ascending indexes
  std::size_t count_ = 0;
};

bool isGuaranteedInlineCandidate(const bytecode::Bytecode& bytecode, const std::vector<ProtoInfo>& infos, int index);

// Some call of a guaranteed candidate with exactly its parameters as
// arguments is still a call.
bool hasUninlinedInlineCandidate(const bytecode::Bytecode& bytecode, const std::vector<ProtoInfo>& infos);

// The candidate a CALL at order index `callIndex` of `caller` calls: created
// into the call's function register, or loaded into it by a MOVE or GETUPVAL
// at most 12 instructions before the call.
std::optional<int> resolveDirectCallTarget(int caller, const ProtoInfo& callerInfo, std::size_t callIndex,
                                           const InlineCandidates& candidates, const bytecode::Instruction& call);

}  // namespace mordwyn::decompiler::deinline

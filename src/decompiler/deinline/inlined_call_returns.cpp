// The callee's RETURNs as the copy shows them: an early RETURN becomes a
// jump to the end of the window (after a MOVE of the value into the
// destination register), the final one falls through or jumps just past
// itself.
#include "decompiler/deinline/inlined_call_matcher.h"

namespace mordwyn::decompiler::deinline {

using namespace bytecode::op;

namespace {

// The offset of a JUMP or JUMPX as encoded.
int plainJumpOffset(const bytecode::Proto& proto, const bytecode::Instruction& ins) {
  if (ins.op == JUMPX && ins.pc >= 0 && static_cast<std::size_t>(ins.pc) < proto.code.size())
    return static_cast<std::int32_t>(proto.code[static_cast<std::size_t>(ins.pc)]) >> 8;
  return ins.d;
}

}  // namespace

bool InlinedCallMatcher::earlyReturn(int p, const bytecode::Instruction& f) {
  if (!callerLeft()) return false;
  const bytecode::Instruction& x = callerAt(k_);
  posMap_[p] = x.pc;
  if (f.b == 1) {
    if (!isJumpOrJumpX(x)) return false;
    pairs_.push_back({-1, x.pc + plainJumpOffset(cp_, x) + 1});
    ++k_;
    return true;
  }
  if (f.b != 2) return false;
  const int r = mapped(f.a);
  if (r < 0) return false;
  if (x.op == MOVE && x.b == r && k_ + 1 < corder_.size()) {
    const bytecode::Instruction& j = callerAt(k_ + 1);
    if (!isJumpOrJumpX(j) || (destFixed_ && dest_ != x.a)) return false;
    dest_ = x.a;
    destFixed_ = true;
    pairs_.push_back({-1, j.pc + plainJumpOffset(cp_, j) + 1});
    k_ += 2;
    return true;
  }
  if (isJumpOrJumpX(x) && (!destFixed_ || dest_ == r)) {
    dest_ = r;
    destFixed_ = true;
    pairs_.push_back({-1, x.pc + plainJumpOffset(cp_, x) + 1});
    ++k_;
    return true;
  }
  return false;
}

bool InlinedCallMatcher::finalReturn(int p, const bytecode::Instruction& f) {
  posMap_[p] = -1;
  posMap_[last_] = -1;
  if (f.b == 1) {
    if (!callerLeft()) return true;
    const bytecode::Instruction& x = callerAt(k_);
    if (!isJumpOrJumpX(x) || plainJumpOffset(cp_, x) != 0) return true;
    const std::int64_t line = cline(x.pc);
    if (line < fi_.minLine || line > fi_.maxLine) return true;
    bool landsAfter = false;
    bool landsOn = false;
    for (const JumpPair& jp : pairs_) {
      if (jp.fTarget != -1 && jp.fTarget != last_) continue;
      landsAfter = landsAfter || jp.cTarget == x.nextPC;
      landsOn = landsOn || jp.cTarget == x.pc;
    }
    if (landsAfter && !landsOn) ++k_;
    return true;
  }
  if (f.b != 2) return true;
  const int r = mapped(f.a);
  if (r < 0) return false;
  if (callerLeft()) {
    const bytecode::Instruction& x = callerAt(k_);
    if (x.op == MOVE && x.b == r && cline(x.pc) == fline(p) && (!destFixed_ || dest_ == x.a)) {
      dest_ = x.a;
      destFixed_ = true;
      ++k_;
      return true;
    }
  }
  if (!destFixed_) {
    dest_ = r;
    destFixed_ = true;
    return true;
  }
  return dest_ == r;
}

}  // namespace mordwyn::decompiler::deinline

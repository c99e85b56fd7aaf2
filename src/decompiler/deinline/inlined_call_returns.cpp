// The callee's RETURNs as the copy shows them: an early RETURN becomes a
// jump to the end of the window (after a MOVE of the value into the
// destination register), the final one falls through or jumps just past
// itself.
#include "decompiler/deinline/inlined_call_matcher.h"

namespace mordwyn::decompiler {

using namespace op;

namespace {

// The offset of a JUMP or JUMPX as encoded.
int plainJumpOffset(const Proto& proto, const Instruction& ins) {
  if (ins.Op == JUMPX && ins.PC >= 0 && static_cast<std::size_t>(ins.PC) < proto.Code.size())
    return static_cast<std::int32_t>(proto.Code[static_cast<std::size_t>(ins.PC)]) >> 8;
  return ins.D;
}

}  // namespace

bool inlinedCallMatcher::earlyReturn(int p, const Instruction& f) {
  if (!callerLeft()) return false;
  const Instruction& x = callerAt(k_);
  posMap_[p] = x.PC;
  if (f.B == 1) {
    if (!isJumpOrJumpX(x)) return false;
    pairs_.push_back({-1, x.PC + plainJumpOffset(cp_, x) + 1});
    ++k_;
    return true;
  }
  if (f.B != 2) return false;
  const int r = mapped(f.A);
  if (r < 0) return false;
  if (x.Op == MOVE && x.B == r && k_ + 1 < corder_.size()) {
    const Instruction& j = callerAt(k_ + 1);
    if (!isJumpOrJumpX(j) || (destFixed_ && dest_ != x.A)) return false;
    dest_ = x.A;
    destFixed_ = true;
    pairs_.push_back({-1, j.PC + plainJumpOffset(cp_, j) + 1});
    k_ += 2;
    return true;
  }
  if (isJumpOrJumpX(x) && (!destFixed_ || dest_ == r)) {
    dest_ = r;
    destFixed_ = true;
    pairs_.push_back({-1, x.PC + plainJumpOffset(cp_, x) + 1});
    ++k_;
    return true;
  }
  return false;
}

bool inlinedCallMatcher::finalReturn(int p, const Instruction& f) {
  posMap_[p] = -1;
  posMap_[last_] = -1;
  if (f.B == 1) {
    if (!callerLeft()) return true;
    const Instruction& x = callerAt(k_);
    if (!isJumpOrJumpX(x) || plainJumpOffset(cp_, x) != 0) return true;
    const std::int64_t line = cline(x.PC);
    if (line < fi_.minLine || line > fi_.maxLine) return true;
    bool landsAfter = false;
    bool landsOn = false;
    for (const jumpPair& jp : pairs_) {
      if (jp.fTarget != -1 && jp.fTarget != last_) continue;
      landsAfter = landsAfter || jp.cTarget == x.NextPC;
      landsOn = landsOn || jp.cTarget == x.PC;
    }
    if (landsAfter && !landsOn) ++k_;
    return true;
  }
  if (f.B != 2) return true;
  const int r = mapped(f.A);
  if (r < 0) return false;
  if (callerLeft()) {
    const Instruction& x = callerAt(k_);
    if (x.Op == MOVE && x.B == r && cline(x.PC) == fline(p) && (!destFixed_ || dest_ == x.A)) {
      dest_ = x.A;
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

}  // namespace mordwyn::decompiler

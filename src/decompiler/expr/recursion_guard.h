// A scoped bound on a recursion, in the manner of the Luau compiler's
// RecursionLimiter: a guard counts one more level on the counter it is given
// for as long as it lives, so the depth is counted where the recursion
// happens instead of being passed down by hand. The owner of the counter
// asks tooDeep() right after making the guard and fails with its own error;
// the guard itself never fails. One counter belongs to one thread.
#pragma once

namespace mordwyn::decompiler {

class recursionGuard {
 public:
  // Counts one more level on `depth`; tooDeep() when that goes past `limit`.
  recursionGuard(int& depth, int limit) : depth_(depth), tooDeep_(++depth_ > limit) {}
  ~recursionGuard() { --depth_; }
  recursionGuard(const recursionGuard&) = delete;
  recursionGuard& operator=(const recursionGuard&) = delete;

  bool tooDeep() const { return tooDeep_; }

 private:
  int& depth_;
  bool tooDeep_;
};

}  // namespace mordwyn::decompiler

// A scoped bound on a recursion, in the manner of the Luau compiler's
// RecursionLimiter: a guard counts one more level on the counter it is given
// for as long as it lives, so the depth is counted where the recursion
// happens instead of being passed down by hand. The owner of the counter
// asks tooDeep() right after making the guard and fails with its own error;
// the guard itself never fails. One counter belongs to one thread.
#pragma once

namespace mordwyn::decompiler::expr {

class RecursionGuard {
 public:
  // Counts one more level on `depth`; tooDeep() when that goes past `limit`.
  RecursionGuard(int& depth, int limit) : depth_(depth), tooDeep_(++depth_ > limit) {}
  ~RecursionGuard() { --depth_; }
  RecursionGuard(const RecursionGuard&) = delete;
  RecursionGuard& operator=(const RecursionGuard&) = delete;

  bool tooDeep() const { return tooDeep_; }

 private:
  int& depth_;
  bool tooDeep_;
};

}  // namespace mordwyn::decompiler::expr

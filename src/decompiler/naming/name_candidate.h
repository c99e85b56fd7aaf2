// A proposed variable name with the strength of the evidence behind it, and
// the test for names the register allocator made up.
#pragma once

#include <string>
#include <string_view>

#include "decompiler/text/generated_names.h"

namespace mordwyn::decompiler::naming {

// Scores in use: 80, 85 and 90. The reason names the rule that proposed the
// name; it is for tests and debugging and never reaches the output.
struct NameCandidate {
  std::string name;
  int score = 0;
  std::string_view reason;
};

// Higher score wins; at equal scores a named candidate beats an empty one,
// so among equals the one offered first stays.
inline bool betterThan(const NameCandidate& a, const NameCandidate& b) {
  if (a.score != b.score) return a.score > b.score;
  return b.name.empty() && !a.name.empty();
}

// Offers a candidate to the best so far.
inline void offer(NameCandidate& best, NameCandidate candidate) {
  if (betterThan(candidate, best)) best = std::move(candidate);
}

// Candidates below this score are never applied.
inline constexpr int nameApplyThreshold = 80;

}  // namespace mordwyn::decompiler::naming

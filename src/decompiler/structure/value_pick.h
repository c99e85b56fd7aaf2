// What a value region is made of: the candidate stretch of code that
// computes one register, and the picks (what one path leaves in that
// register) that the combination rules merge test by test.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decompiler/expr/value.h"
#include "decompiler/flow/reg_mask.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::structure {

// Bounds of one candidate (positions and tests) and of the path walks of
// one attempt, the attempts nested in its paths included.
inline constexpr int kMaxValueNodes = 400;
inline constexpr int kMaxValueTests = 32;
inline constexpr int kValueWalkBudget = 64;

// The stretch from a conditional test up to its join that may compute one
// register.
struct ValueCandidate {
  int first = 0;
  int join = 0;
  std::vector<int> nodes;  // increasing positions
  flow::RegMask written;
  int target = 0;
  // The target is a parameter, live before the region or pinned. When it
  // is none of these the lines the block held at the shape are searched for
  // its name on first need (see targetExists).
  bool existingTarget = false;
  const text::Lines* namedIn = nullptr;
  std::size_t namedLines = 0;
  std::string targetName;
  mutable std::optional<bool> nameUsed;

  bool hasNode(int pc) const;
};

// existingTarget, or the target's name is used free in the block's lines.
bool targetExists(const ValueCandidate& region);

enum class PickKind { value, seed, same };

struct PickParts;

struct Pick {
  expr::Value value;
  PickKind kind = PickKind::value;
  int test = -1;        // for same: the test that kept the value
  bool truthy = false;  // never false or nil
  std::shared_ptr<const PickParts> parts;
};

struct PickParts {
  std::string op;  // "and" or "or"
  Pick left;
  Pick right;
};

// A "true" or "false" literal without effects or constructor.
bool isSeedLiteral(const expr::Value* v);

// The value can never be false or nil: a function literal, a table
// constructor, or a constant other than nil, false and true. A call or an
// index whose text merely begins with "function" is not.
bool truthyValue(const expr::Value& v);

// A plain value pick.
Pick plainPick(expr::Value v, bool truthy = false);

}  // namespace mordwyn::decompiler::structure

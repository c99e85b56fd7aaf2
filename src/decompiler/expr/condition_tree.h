// Condition trees: single tests (leaves) grouped into "and"/"or" trees.
//
// A leaf holds its tested expression in both senses, so negating a tree
// never builds new text: it swaps the senses of its leaves and the operators
// of its groups (De Morgan). Nodes are shared freely and never changed after
// they are made. Trees are as deep as the input's jumps make them, so every
// walk over a tree (negation, rendering, tests, release) is iterative.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "decompiler/expr/value.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::expr {

struct CondLeaf;
struct CondGroup;
struct CondNodeImpl;

// A handle to a shared, immutable leaf or group; empty when it holds neither.
class CondNode {
 public:
  CondNode() = default;
  CondNode(CondLeaf leaf);    // NOLINT: a leaf is a node
  CondNode(CondGroup group);  // NOLINT: a group is a node

  explicit operator bool() const { return p_ != nullptr; }
  // The leaf or group the node holds; null for the other kind or an empty node.
  const CondLeaf* leaf() const;
  const CondGroup* group() const;

  // The node in the opposite sense; an empty node stays empty.
  CondNode negate() const;

 private:
  friend struct CondNodeImpl;
  std::shared_ptr<const CondNodeImpl> p_;
};

struct CondLeaf {
  Value pos;  // the sense that holds when the jump is taken
  Value neg;  // the opposite sense
  // [0]: pos always yields a boolean; [1]: neg does.
  std::array<bool, 2> boolean{};
  int line = 0;  // source line of the test instruction; 0 when unknown
  bool bareLocal = false;
  int bareReg = 0;

  CondLeaf negate() const;
};

struct CondGroup {
  std::string op;  // "and" or "or"
  std::vector<CondNode> items;

  // De Morgan: the other operator over the negated items, in the same order.
  CondGroup negate() const;
};

// The leaf of a JUMPIF (jumpIfTrue) or JUMPIFNOT test of v.
CondLeaf truthLeaf(const Value& v, bool jumpIfTrue);
// The leaf of a comparison test; swap takes the jump when the comparison fails.
CondLeaf compareLeaf(const Value& left, std::string_view op, const Value& right, bool swap,
                     const EffectList& extra);

// The jump-taken sense of the node always yields a boolean.
bool condBoolean(const CondNode& node);

// First and last source line of the node; (0, 0) for an empty node.
LineSpan condLineBounds(const CondNode& node);

// The condition in its jump-taken sense, laid out over the source lines of
// its operands; with tags on, the exact line tag goes before each continuation
// line.
Value renderCondWithLines(const CondNode& node, const text::ExactLineTags& tags = {});

}  // namespace mordwyn::decompiler::expr

/*
 * Builds, negates and renders the trees of tests behind a conditional jump. Leaves come from
 * truthLeaf and compareLeaf, which prepare the text of both senses up front, so negation later
 * only swaps them. Negation, the boolean test, line bounds and rendering all run through one
 * post-order fold that keeps its own stack and hands each group the results of its items.
 * Rendering uses these to decide where a condition breaks over lines. An empty node is accepted by
 * negate and condLineBounds, but the fold throws on one, also inside a group.
 */
#include "decompiler/expr/condition_tree.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "common/error.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::expr {

struct CondNodeImpl {
  std::variant<CondLeaf, CondGroup> node;

  explicit CondNodeImpl(CondLeaf l) : node(std::move(l)) {}
  explicit CondNodeImpl(CondGroup g) : node(std::move(g)) {}
  CondNodeImpl(const CondNodeImpl&) = delete;
  CondNodeImpl& operator=(const CondNodeImpl&) = delete;

  // Releases the subtree without recursing: every group this node alone
  // holds is emptied before it is released. Nodes are created non-const and
  // only viewed as const, so emptying them here is sound.
  ~CondNodeImpl() {
    auto* g = std::get_if<CondGroup>(&node);
    if (g == nullptr || g->items.empty()) return;
    std::vector<std::shared_ptr<const CondNodeImpl>> pending;
    auto detach = [&pending](CondGroup& group) {
      // Moving the pointers out leaves the group with nothing to destroy, so the destructor of
      // each node reached here finds no items and returns early.
      for (CondNode& item : group.items) pending.push_back(std::move(item.p_));
      group.items.clear();
    };
    detach(*g);
    while (!pending.empty()) {
      std::shared_ptr<const CondNodeImpl> p = std::move(pending.back());
      pending.pop_back();
      // Another holder still needs this subtree, so dropping this one reference is enough. An
      // empty node has a count of 0 and is skipped here too.
      if (p.use_count() != 1) continue;
      if (auto* child = std::get_if<CondGroup>(&const_cast<CondNodeImpl&>(*p).node)) detach(*child);
    }
  }
};

CondNode::CondNode(CondLeaf leaf) : p_(std::make_shared<CondNodeImpl>(std::move(leaf))) {}
CondNode::CondNode(CondGroup group) : p_(std::make_shared<CondNodeImpl>(std::move(group))) {}

const CondLeaf* CondNode::leaf() const { return p_ ? std::get_if<CondLeaf>(&p_->node) : nullptr; }
const CondGroup* CondNode::group() const { return p_ ? std::get_if<CondGroup>(&p_->node) : nullptr; }

namespace {

// Post-order fold over a group's subtree with an explicit stack:
// onLeaf(leaf) -> R for every leaf, onGroup(group, results of its items) -> R.
template <class R, class LeafFn, class GroupFn>
R foldGroup(const CondGroup& root, LeafFn&& onLeaf, GroupFn&& onGroup) {
  struct Frame {
    const CondGroup* group;
    std::size_t next;
    std::vector<R> done;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{&root, 0, {}});
  stack.back().done.reserve(root.items.size());
  for (;;) {
    Frame& top = stack.back();
    if (top.next < top.group->items.size()) {
      // next is advanced before a child frame is pushed, because the push may move the frames and
      // top must not be used afterwards.
      const CondNode& item = top.group->items[top.next++];
      if (const CondLeaf* l = item.leaf()) {
        top.done.push_back(onLeaf(*l));
      } else if (const CondGroup* g = item.group()) {
        stack.push_back(Frame{g, 0, {}});  // invalidates top
        stack.back().done.reserve(g->items.size());
      } else {
        throw InternalFault("condition group holds an empty node");
      }
      continue;
    }
    R result = onGroup(*top.group, std::move(top.done));
    stack.pop_back();
    // The root's result is the answer; any other group hands its result to the frame below, in
    // item order.
    if (stack.empty()) return result;
    stack.back().done.push_back(std::move(result));
  }
}

template <class R, class LeafFn, class GroupFn>
R foldNode(const CondNode& node, LeafFn&& onLeaf, GroupFn&& onGroup) {
  if (const CondLeaf* l = node.leaf()) return onLeaf(*l);
  if (const CondGroup* g = node.group()) return foldGroup<R>(*g, onLeaf, onGroup);
  throw InternalFault("empty condition node");
}

std::string otherOp(const std::string& op) { return op == "and" ? "or" : "and"; }

LineSpan leafBounds(const CondLeaf& l) {
  LineSpan s{l.pos.startLine, l.pos.endLine};
  if (l.line > 0) {
    if (s.start == 0 || s.start > l.line) s.start = l.line;
    s.end = std::max(s.end, l.line);
  }
  return s;
}

LineSpan combineBounds(const std::vector<LineSpan>& items) {
  LineSpan s;
  for (const LineSpan& b : items) {
    // A start of 0 means unknown and must not win as the smallest: (0, 0) with (3, 4) gives (3,
    // 4).
    if (b.start > 0 && (s.start == 0 || b.start < s.start)) s.start = b.start;
    s.end = std::max(s.end, b.end);
  }
  return s;
}

}  // namespace

CondLeaf CondLeaf::negate() const {
  CondLeaf n;
  n.pos = neg;
  n.neg = pos;
  n.boolean = {boolean[1], boolean[0]};
  n.line = line;
  // The same register is tested in either sense, so the bare local marks are kept and not swapped.
  n.bareLocal = bareLocal;
  n.bareReg = bareReg;
  return n;
}

namespace {

CondNode negateLeafNode(const CondLeaf& l) { return CondNode(l.negate()); }
CondNode negateGroupNode(const CondGroup& g, std::vector<CondNode>&& items) {
  return CondNode(CondGroup{otherOp(g.op), std::move(items)});
}

}  // namespace

CondGroup CondGroup::negate() const {
  // The fold over a group always ends in negateGroupNode, so group() is not null; the group is
  // copied out because the temporary node that owns it dies with this statement.
  return *foldGroup<CondNode>(*this, negateLeafNode, negateGroupNode).group();
}

CondNode CondNode::negate() const {
  if (!p_) return {};
  return foldNode<CondNode>(*this, negateLeafNode, negateGroupNode);
}

CondLeaf truthLeaf(const Value& v, bool jumpIfTrue) {
  CondLeaf l;
  // v is already a negation, so its operand serves as the opposite sense and no "not not x"
  // appears. For v "not x" a JUMPIFNOT gives pos x and neg "not x", and only the latter is sure to
  // be a boolean.
  if (const Value* negated = v.negated()) {
    if (jumpIfTrue) {
      l.pos = v;
      l.neg = *negated;
      l.boolean = {true, false};
    } else {
      l.pos = *negated;
      l.neg = v;
      l.boolean = {false, true};
    }
    return l;
  }
  Value nv = unaryExpr("not", v, {});
  if (jumpIfTrue) {
    l.pos = v;
    l.neg = std::move(nv);
    l.boolean = {false, true};
  } else {
    l.pos = std::move(nv);
    l.neg = v;
    l.boolean = {true, false};
  }
  return l;
}

CondLeaf compareLeaf(const Value& left, std::string_view op, const Value& right, bool swap,
                     const EffectList& extra) {
  Value e = binaryExpr(op, left, right, extra);
  // Only "==" has an exact opposite operator. "not (a < b)" must not become "a >= b", because with
  // a NaN operand both comparisons are false.
  Value n = op == "==" ? binaryExpr("~=", left, right, extra) : unaryExpr("not", e, {});
  CondLeaf l;
  if (swap) {
    l.pos = std::move(n);
    l.neg = std::move(e);
  } else {
    l.pos = std::move(e);
    l.neg = std::move(n);
  }
  l.boolean = {true, true};
  return l;
}

bool condBoolean(const CondNode& node) {
  return foldNode<bool>(
      node, [](const CondLeaf& l) { return l.boolean[0]; },
      [](const CondGroup&, std::vector<bool>&& items) {
        // "and" and "or" yield one of their operands, so a single item that may be something else
        // spoils the whole group.
        return std::all_of(items.begin(), items.end(), [](bool b) { return b; });
      });
}

LineSpan condLineBounds(const CondNode& node) {
  if (!node) return {};
  return foldNode<LineSpan>(node, leafBounds,
                            [](const CondGroup&, std::vector<LineSpan>&& items) { return combineBounds(items); });
}

namespace {

struct Rendered {
  Value value;
  LineSpan bounds;  // condLineBounds of the rendered node
};

// Joins the rendered items of one group. It settles the lines of each item first, then appends the
// texts with a line break wherever the source had one, and collects effects and registers on the
// way.
Rendered renderGroup(const CondGroup& g, std::vector<Rendered>&& items, const text::ExactLineTags& tags) {
  const std::size_t n = items.size();
  const int p = g.op == "and" ? kPrecAnd : kPrecOr;

  std::vector<int> s(n), e(n);
  std::vector<LineSpan> bounds(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Value& v = items[i].value;
    bounds[i] = items[i].bounds;
    s[i] = v.startLine;
    e[i] = v.endLine;
    // A value without lines of its own takes the bounds of its node, which also count the line of
    // the test instruction.
    if (s[i] == 0 && e[i] == 0) {
      s[i] = bounds[i].start;
      e[i] = bounds[i].end;
    }
  }
  // A bare local tested on the line just before an item whose first line
  // reads it counts as being on that item's line; walking down lets the
  // moves chain.
  for (std::size_t k = n >= 2 ? n - 1 : 0; k-- > 0;) {
    const CondLeaf* l = g.items[k].leaf();
    if (l == nullptr || !l->bareLocal) continue;
    if (s[k] > 0 && s[k] == e[k] && s[k + 1] == e[k] + 1 && firstLineRegs(items[k + 1].value).has(l->bareReg))
      s[k] = e[k] = s[k + 1];
  }
  int first = 0, last = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] > 0 && (first == 0 || s[i] < first)) first = s[i];
    last = std::max(last, e[i]);
  }

  std::string text;
  flow::RegMask regs;
  EffectList effects;
  // Registers read on the first line of the result; they are collected until the text breaks or an
  // item brings a line break of its own.
  flow::RegMask lineRegs;
  bool oneLine = true;
  int reach = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const Value& v = items[k].value;
    if (k == 0) {
      text = v.wrap(p);
      lineRegs = firstLineRegs(v);
      oneLine = !v.firstRegs().has_value();
    } else {
      // An item goes on a new line only if the group spans several known lines and the item starts
      // below all that came before. After an item ending on 4, one starting on 5 breaks and one
      // starting on 4 stays.
      const bool newLine = first > 0 && first < last && reach > 0 && reach < s[k];
      if (newLine) {
        if (tags.on()) text.append("\n    ").append(tags.tag(s[k]));
        text.append("\n    ");
        oneLine = false;
      } else {
        text.append(" ");
        if (oneLine) {
          lineRegs |= firstLineRegs(v);
          oneLine = !v.firstRegs().has_value();
        }
      }
      text.append(g.op).append(" ").append(v.wrap(p));
    }
    // The furthest line reached so far, not the last item's, so an item that steps back to an
    // earlier line does not cause a break.
    if (e[k] > 0) reach = std::max(reach, e[k]);
    effects.append(v.effects);
    regs |= v.regs;
  }

  Rendered r;
  r.value = newValue(std::move(text), p);
  r.value.effects = std::move(effects);
  r.value.regs = regs;
  r.value.startLine = first;
  r.value.endLine = last;
  r.value.depth = 0;
  // Left unset for a one-line result; the enclosing group tells by this whether it is still on its
  // first line.
  if (!oneLine) r.value.setFirstRegs(lineRegs);
  // Taken from the untouched bounds of the items, not from s and e, which the bare local step may
  // have moved.
  r.bounds = combineBounds(bounds);
  return r;
}

}  // namespace

Value renderCondWithLines(const CondNode& node, const text::ExactLineTags& tags) {
  // A lone leaf is returned as it stands, with no layout to work out.
  if (const CondLeaf* l = node.leaf()) return l->pos;
  return foldNode<Rendered>(
             node, [](const CondLeaf& l) { return Rendered{l.pos, leafBounds(l)}; },
             [&tags](const CondGroup& g, std::vector<Rendered>&& items) {
               return renderGroup(g, std::move(items), tags);
             })
      .value;
}

}  // namespace mordwyn::decompiler::expr

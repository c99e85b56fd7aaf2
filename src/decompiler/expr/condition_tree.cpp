#include "decompiler/expr/condition_tree.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "common/error.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler {

struct condNodeImpl {
  std::variant<condLeaf, condGroup> node;

  explicit condNodeImpl(condLeaf l) : node(std::move(l)) {}
  explicit condNodeImpl(condGroup g) : node(std::move(g)) {}
  condNodeImpl(const condNodeImpl&) = delete;
  condNodeImpl& operator=(const condNodeImpl&) = delete;

  // Releases the subtree without recursing: every group this node alone
  // holds is emptied before it is released. Nodes are created non-const and
  // only viewed as const, so emptying them here is sound.
  ~condNodeImpl() {
    auto* g = std::get_if<condGroup>(&node);
    if (g == nullptr || g->items.empty()) return;
    std::vector<std::shared_ptr<const condNodeImpl>> pending;
    auto detach = [&pending](condGroup& group) {
      for (condNode& item : group.items) pending.push_back(std::move(item.p_));
      group.items.clear();
    };
    detach(*g);
    while (!pending.empty()) {
      std::shared_ptr<const condNodeImpl> p = std::move(pending.back());
      pending.pop_back();
      if (p.use_count() != 1) continue;
      if (auto* child = std::get_if<condGroup>(&const_cast<condNodeImpl&>(*p).node)) detach(*child);
    }
  }
};

condNode::condNode(condLeaf leaf) : p_(std::make_shared<condNodeImpl>(std::move(leaf))) {}
condNode::condNode(condGroup group) : p_(std::make_shared<condNodeImpl>(std::move(group))) {}

const condLeaf* condNode::leaf() const { return p_ ? std::get_if<condLeaf>(&p_->node) : nullptr; }
const condGroup* condNode::group() const { return p_ ? std::get_if<condGroup>(&p_->node) : nullptr; }

namespace {

// Post-order fold over a group's subtree with an explicit stack:
// onLeaf(leaf) -> R for every leaf, onGroup(group, results of its items) -> R.
template <class R, class LeafFn, class GroupFn>
R foldGroup(const condGroup& root, LeafFn&& onLeaf, GroupFn&& onGroup) {
  struct Frame {
    const condGroup* group;
    std::size_t next;
    std::vector<R> done;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{&root, 0, {}});
  stack.back().done.reserve(root.items.size());
  for (;;) {
    Frame& top = stack.back();
    if (top.next < top.group->items.size()) {
      const condNode& item = top.group->items[top.next++];
      if (const condLeaf* l = item.leaf()) {
        top.done.push_back(onLeaf(*l));
      } else if (const condGroup* g = item.group()) {
        stack.push_back(Frame{g, 0, {}});  // invalidates top
        stack.back().done.reserve(g->items.size());
      } else {
        throw InternalFault("condition group holds an empty node");
      }
      continue;
    }
    R result = onGroup(*top.group, std::move(top.done));
    stack.pop_back();
    if (stack.empty()) return result;
    stack.back().done.push_back(std::move(result));
  }
}

template <class R, class LeafFn, class GroupFn>
R foldNode(const condNode& node, LeafFn&& onLeaf, GroupFn&& onGroup) {
  if (const condLeaf* l = node.leaf()) return onLeaf(*l);
  if (const condGroup* g = node.group()) return foldGroup<R>(*g, onLeaf, onGroup);
  throw InternalFault("empty condition node");
}

std::string otherOp(const std::string& op) { return op == "and" ? "or" : "and"; }

LineSpan leafBounds(const condLeaf& l) {
  LineSpan s{l.pos.StartLine, l.pos.EndLine};
  if (l.line > 0) {
    if (s.start == 0 || s.start > l.line) s.start = l.line;
    s.end = std::max(s.end, l.line);
  }
  return s;
}

LineSpan combineBounds(const std::vector<LineSpan>& items) {
  LineSpan s;
  for (const LineSpan& b : items) {
    if (b.start > 0 && (s.start == 0 || b.start < s.start)) s.start = b.start;
    s.end = std::max(s.end, b.end);
  }
  return s;
}

}  // namespace

condLeaf condLeaf::negate() const {
  condLeaf n;
  n.pos = neg;
  n.neg = pos;
  n.boolean = {boolean[1], boolean[0]};
  n.line = line;
  n.bareLocal = bareLocal;
  n.bareReg = bareReg;
  return n;
}

namespace {

condNode negateLeafNode(const condLeaf& l) { return condNode(l.negate()); }
condNode negateGroupNode(const condGroup& g, std::vector<condNode>&& items) {
  return condNode(condGroup{otherOp(g.op), std::move(items)});
}

}  // namespace

condGroup condGroup::negate() const {
  return *foldGroup<condNode>(*this, negateLeafNode, negateGroupNode).group();
}

condNode condNode::negate() const {
  if (!p_) return {};
  return foldNode<condNode>(*this, negateLeafNode, negateGroupNode);
}

condLeaf truthLeaf(const Value& v, bool jumpIfTrue) {
  condLeaf l;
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

condLeaf compareLeaf(const Value& left, std::string_view op, const Value& right, bool swap,
                     const EffectList& extra) {
  Value e = binaryExpr(op, left, right, extra);
  Value n = op == "==" ? binaryExpr("~=", left, right, extra) : unaryExpr("not", e, {});
  condLeaf l;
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

bool condBoolean(const condNode& node) {
  return foldNode<bool>(
      node, [](const condLeaf& l) { return l.boolean[0]; },
      [](const condGroup&, std::vector<bool>&& items) {
        return std::all_of(items.begin(), items.end(), [](bool b) { return b; });
      });
}

LineSpan condLineBounds(const condNode& node) {
  if (!node) return {};
  return foldNode<LineSpan>(node, leafBounds,
                            [](const condGroup&, std::vector<LineSpan>&& items) { return combineBounds(items); });
}

namespace {

struct Rendered {
  Value value;
  LineSpan bounds;  // condLineBounds of the rendered node
};

Rendered renderGroup(const condGroup& g, std::vector<Rendered>&& items, bool markers) {
  const std::size_t n = items.size();
  const int p = g.op == "and" ? kPrecAnd : kPrecOr;

  std::vector<int> s(n), e(n);
  std::vector<LineSpan> bounds(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Value& v = items[i].value;
    bounds[i] = items[i].bounds;
    s[i] = v.StartLine;
    e[i] = v.EndLine;
    if (s[i] == 0 && e[i] == 0) {
      s[i] = bounds[i].start;
      e[i] = bounds[i].end;
    }
  }
  // A bare local tested on the line just before an item whose first line
  // reads it counts as being on that item's line; walking down lets the
  // moves chain.
  for (std::size_t k = n >= 2 ? n - 1 : 0; k-- > 0;) {
    const condLeaf* l = g.items[k].leaf();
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
  regMask regs;
  EffectList effects;
  regMask lineRegs;
  bool oneLine = true;
  int reach = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const Value& v = items[k].value;
    if (k == 0) {
      text = v.wrap(p);
      lineRegs = firstLineRegs(v);
      oneLine = !v.firstRegs().has_value();
    } else {
      const bool newLine = first > 0 && first < last && reach > 0 && reach < s[k];
      if (newLine) {
        if (markers) text.append("\n    ").append(makeExactLineTag(s[k]));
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
    if (e[k] > 0) reach = std::max(reach, e[k]);
    effects.append(v.Effects);
    regs |= v.Regs;
  }

  Rendered r;
  r.value = newValue(std::move(text), p);
  r.value.Effects = std::move(effects);
  r.value.Regs = regs;
  r.value.StartLine = first;
  r.value.EndLine = last;
  r.value.Depth = 0;
  if (!oneLine) r.value.setFirstRegs(lineRegs);
  r.bounds = combineBounds(bounds);
  return r;
}

}  // namespace

Value renderCondWithLines(const condNode& node, bool markers) {
  if (const condLeaf* l = node.leaf()) return l->pos;
  return foldNode<Rendered>(
             node, [](const condLeaf& l) { return Rendered{l.pos, leafBounds(l)}; },
             [markers](const condGroup& g, std::vector<Rendered>&& items) {
               return renderGroup(g, std::move(items), markers);
             })
      .value;
}

}  // namespace mordwyn::decompiler

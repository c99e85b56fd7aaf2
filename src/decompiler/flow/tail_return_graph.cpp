/*
 * Answers whether the code reachable from a start position stays at or above a bound and ends only
 * in RETURNs of one shape, and where its last RETURN lies. The constructor turns instructions into
 * nodes and edges and closes strongly connected parts, each with facts about everything below it.
 * region() tests those facts first and only then builds the reach summaries, which are cached per
 * part and follow the rewrites in rewrittenTo_.
 */
#include "decompiler/flow/tail_return_graph.h"

#include <algorithm>
#include <cstddef>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/register_effects.h"

namespace mordwyn::decompiler::flow {

// Fills to and returns how many entries are set, the fall-through before the jump target. FORNPREP
// has two because a numeric loop may run zero times. A RETURN would be given its next position, so
// callers must handle it beforehand.
int tailWalkSuccessors(const bytecode::Instruction& ins, std::span<const std::uint32_t> code, bool roblox, int (&to)[2]) {
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  if (t.jumpOps.contains(ins) || (t.forPrepOps.contains(ins) && ins.op != bytecode::op::FORNPREP)) {
    to[0] = jumpTarget(code, roblox, ins);
    return 1;
  }
  if (bytecode::isTestOp(ins) || ins.op == bytecode::op::FORNPREP || ins.op == bytecode::op::FORNLOOP || ins.op == bytecode::op::FORGLOOP) {
    to[0] = ins.nextPC;
    to[1] = jumpTarget(code, roblox, ins);
    return 2;
  }
  // LOADB can skip words: nextPC = 6 with c = 1 leads to 7.
  to[0] = ins.op == bytecode::op::LOADB ? ins.nextPC + ins.c : ins.nextPC;
  return 1;
}

// none changes nothing and mixed absorbs everything. Register a matters only when one value is
// returned: b = 2 with a = 3 joined with b = 2 and a = 5 gives mixed, while two shapes with b = 1
// stay one.
void ReturnShape::join(const ReturnShape& o) {
  if (o.state == none || state == mixed) return;
  if (state == none || o.state == mixed) {
    *this = o;
    return;
  }
  if (o.b != b || (b == 2 && o.a != a)) state = mixed;
}

ReturnShape ReturnShape::of(const bytecode::Instruction& ret) {
  // Only RETURNs of no value (b = 1) or one value (b = 2) have a usable shape. Any other is mixed
  // from the start, which makes each region containing it fail.
  if (ret.b != 1 && ret.b != 2) return {mixed, 0, 0};
  // a is stored as 0 for an empty RETURN, so that shapes can be compared whatever register the
  // instruction names.
  return {one, ret.b, ret.b == 2 ? ret.a : 0};
}

// Node numbers are code-order indexes. Positions with no instruction are
// not nodes: an edge to one marks its source as failing.
TailReturnGraph::TailReturnGraph(const bytecode::InstructionMap& instructions, const std::vector<int>& order,
                                 const PcIndex& index, std::span<const std::uint32_t> code, bool roblox,
                                 const std::vector<std::pair<int, int>>& forwardTests)
    : map_(instructions), order_(order) {
  const std::size_t n = order_.size();
  // The order and the map must describe the same instructions. If they do not, the tables stay
  // empty, and region() must not be called because it indexes them unchecked.
  usable_ = n == map_.size();
  for (std::size_t i = 0; usable_ && i < n; ++i) usable_ = map_.get(order_[i]) != nullptr;
  if (!usable_) return;
  edgeStart_.assign(n + 1, 0);
  selfLow_.assign(n, 0);
  selfBad_.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const bytecode::Instruction& ins = *map_.get(order_[i]);
    edgeStart_[i] = static_cast<int>(edges_.size());
    selfLow_[i] = order_[i];
    if (ins.op == bytecode::op::RETURN) continue;
    int to[2];
    const int count = tailWalkSuccessors(ins, code, roblox, to);
    for (int k = 0; k < count; ++k) {
      // The target counts towards the low bound even when it holds no instruction and adds no
      // edge.
      selfLow_[i] = std::min(selfLow_[i], to[k]);
      const int j = map_.get(to[k]) != nullptr ? index.find(to[k]) : -1;
      if (j < 0) {
        selfBad_[i] = 1;
      } else {
        edges_.push_back(j);
      }
    }
  }
  // The extra end entry lets the edges of the last node be read as a range like those of the
  // others.
  edgeStart_[n] = static_cast<int>(edges_.size());

  // Holds the least source among the forward tests aimed at each node; INT_MAX means that none is.
  minSource_.assign(n, INT_MAX);
  for (const auto& [s, t] : forwardTests) {
    const int j = map_.get(t) != nullptr ? index.find(t) : -1;
    if (j >= 0) minSource_[static_cast<std::size_t>(j)] = std::min(minSource_[static_cast<std::size_t>(j)], s);
  }
  findParts();
}

// Tarjan's strongly connected parts without recursion; parts come out
// callees first, so their reach facts are filled in as they close.
void TailReturnGraph::findParts() {
  const std::size_t n = order_.size();
  part_.assign(n, -1);
  std::vector<int> number(n, -1), lowLink(n, 0), stack;
  std::vector<char> onStack(n, 0);
  std::vector<std::pair<int, int>> frames;  // (node, next edge)
  int counter = 0;
  for (std::size_t root = 0; root < n; ++root) {
    if (number[root] >= 0) continue;
    frames.emplace_back(static_cast<int>(root), edgeStart_[root]);
    while (!frames.empty()) {
      // v and e refer into frames and are dead after a child is pushed or the frame is popped. vi
      // is a copy, which is why the code after the pop uses it.
      auto& [v, e] = frames.back();
      const auto vi = static_cast<std::size_t>(v);
      if (e == edgeStart_[vi] && number[vi] < 0) {
        number[vi] = lowLink[vi] = counter++;
        stack.push_back(v);
        onStack[vi] = 1;
      }
      if (e < edgeStart_[vi + 1]) {
        const int w = edges_[static_cast<std::size_t>(e++)];
        const auto wi = static_cast<std::size_t>(w);
        if (number[wi] < 0) {
          frames.emplace_back(w, edgeStart_[wi]);
        } else if (onStack[wi]) {
          lowLink[vi] = std::min(lowLink[vi], number[wi]);
        }
        continue;
      }
      if (lowLink[vi] == number[vi]) closePart(v, stack, onStack);
      frames.pop_back();
      if (!frames.empty()) {
        const auto ui = static_cast<std::size_t>(frames.back().first);
        lowLink[ui] = std::min(lowLink[ui], lowLink[vi]);
      }
    }
  }
}

// Pops the finished part off the stack and records its facts. Its id is the current size of
// partLow_, so each per-part list must grow by exactly one entry here.
void TailReturnGraph::closePart(int root, std::vector<int>& stack, std::vector<char>& onStack) {
  const int id = static_cast<int>(partLow_.size());
  const std::size_t first = partMembers_.size();
  while (true) {
    const int w = stack.back();
    stack.pop_back();
    onStack[static_cast<std::size_t>(w)] = 0;
    part_[static_cast<std::size_t>(w)] = id;
    partMembers_.push_back(w);
    if (w == root) break;
  }
  partMemberStart_.push_back(static_cast<int>(first));
  int low = INT_MAX;
  bool bad = false;
  ReturnShape shape;
  for (std::size_t m = first; m < partMembers_.size(); ++m) {
    const auto u = static_cast<std::size_t>(partMembers_[m]);
    low = std::min(low, selfLow_[u]);
    bad = bad || selfBad_[u] != 0;
    const bytecode::Instruction& ins = *map_.get(order_[u]);
    if (ins.op == bytecode::op::RETURN) shape.join(ReturnShape::of(ins));
    for (int e = edgeStart_[u]; e < edgeStart_[u + 1]; ++e) {
      const int q = part_[static_cast<std::size_t>(edges_[static_cast<std::size_t>(e)])];
      // An edge inside the part adds nothing, and the part's own facts are not stored yet. Any
      // other target belongs to a part that is already closed.
      if (q == id) continue;
      const auto qi = static_cast<std::size_t>(q);
      low = std::min(low, partLow_[qi]);
      bad = bad || partBad_[qi] != 0;
      shape.join(partShape_[qi]);
    }
  }
  partLow_.push_back(low);
  partBad_.push_back(bad ? 1 : 0);
  partShape_.push_back(shape);
}

std::span<const int> TailReturnGraph::members(int part) const {
  const auto p = static_cast<std::size_t>(part);
  const std::size_t from = static_cast<std::size_t>(partMemberStart_[p]);
  // Members of all parts lie in one list, so a part ends where the next begins, and the last one
  // ends with the list.
  const std::size_t to = p + 1 < partMemberStart_.size() ? static_cast<std::size_t>(partMemberStart_[p + 1])
                                                         : partMembers_.size();
  return std::span<const int>(partMembers_).subspan(from, to - from);
}

// The parts a part's members lead to with the rewrites made so far: a
// rewritten RETURN leads to the RETURN its JUMP reaches.
template <class Visit>
void TailReturnGraph::forEachNextPart(int part, Visit&& visit) const {
  for (int u : members(part)) {
    const auto ui = static_cast<std::size_t>(u);
    // A RETURN has no edges of its own and so forms a part alone; its rewritten target, being
    // another RETURN, lies in a different part and needs no check against this one.
    if (auto it = rewrittenTo_.find(u); it != rewrittenTo_.end()) {
      visit(part_[static_cast<std::size_t>(it->second)]);
      continue;
    }
    for (int e = edgeStart_[ui]; e < edgeStart_[ui + 1]; ++e) {
      const int q = part_[static_cast<std::size_t>(edges_[static_cast<std::size_t>(e)])];
      if (q != part) visit(q);
    }
  }
}

// The summary of everything reachable from the part's members (`skip`,
// one of them, not counting as a forward-test target); every part below
// must be summarised already. A rewritten RETURN is a JUMP now, not a
// RETURN of the region.
TailReturnGraph::Reach TailReturnGraph::summarise(int part, int skip) const {
  Reach s;
  std::vector<std::pair<int, int>> targets;  // (target, least source) before the cut by lastReturn
  for (int u : members(part)) {
    const int pc = order_[static_cast<std::size_t>(u)];
    if (!rewrittenTo_.contains(u) && map_.get(pc)->op == bytecode::op::RETURN) s.lastReturn = std::max(s.lastReturn, pc);
    if (u != skip && minSource_[static_cast<std::size_t>(u)] != INT_MAX)
      targets.emplace_back(pc, minSource_[static_cast<std::size_t>(u)]);
  }
  forEachNextPart(part, [&](int q) {
    const Reach& c = *summaries_[static_cast<std::size_t>(q)];
    s.lastReturn = std::max(s.lastReturn, c.lastReturn);
    s.lowSource = std::min(s.lowSource, c.lowSource);
    s.overflow = s.overflow || c.overflow;
    targets.insert(targets.end(), c.high.begin(), c.high.end());
  });
  // Sorting puts the least source first for each target, and unique keeps that one: (40, 12) and
  // (40, 7) leave (40, 7).
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end(),
                            [](const auto& x, const auto& y) { return x.first == y.first; }),
                targets.end());
  for (const auto& t : targets) {
    // lastReturn can only grow towards the callers, so a target before it stays inside and only
    // its source matters. With lastReturn 50, target 30 folds into lowSource, while target 60 is
    // kept in case a part above has a RETURN at 70.
    if (t.first < s.lastReturn) {
      s.lowSource = std::min(s.lowSource, t.second);
    } else {
      s.high.push_back(t);
    }
  }
  // Keeps the lowest targets and marks the loss. The mark spreads to every part above, so region()
  // does not answer from an incomplete list.
  if (s.high.size() > Reach::kHighTargets) {
    s.overflow = true;
    s.high.resize(Reach::kHighTargets);
  }
  return s;
}

// Summarises every part reachable from `part` that has no summary yet,
// callees first.
void TailReturnGraph::summariseBelow(int part) {
  // An explicit stack replaces recursion. Part ids cannot serve as the order, since a rewrite may
  // lead from a lower id to a higher one. The rewrites must not form a cycle, or the parts on it
  // would wait for each other.
  if (summaries_.empty()) summaries_.resize(partLow_.size());
  std::vector<std::pair<int, bool>> work{{part, false}};
  while (!work.empty()) {
    auto [q, expanded] = work.back();
    work.pop_back();
    const auto qi = static_cast<std::size_t>(q);
    // A part reached from several others may be queued more than once; later entries end here.
    if (summaries_[qi]) continue;
    if (expanded) {
      summaries_[qi] = summarise(q, -1);
      continue;
    }
    // Pushed before its callees, so it is popped again, marked as expanded, only after they have
    // been summarised.
    work.emplace_back(q, true);
    forEachNextPart(q, [&](int c) {
      if (!summaries_[static_cast<std::size_t>(c)]) work.emplace_back(c, false);
    });
  }
}

// last and enteredMidway are set only when the verdict is reached; on fails or walk they keep the
// caller's values.
RegionVerdict TailReturnGraph::region(int start, int low, const ReturnShape& ret, int guard, int& last,
                                      bool& enteredMidway) {
  const int part = part_[static_cast<std::size_t>(start)];
  const auto pi = static_cast<std::size_t>(part);
  // partLow_ covers everything reachable from the part, so one comparison rules out any path that
  // drops below low.
  if (partLow_[pi] < low || partBad_[pi] != 0) return RegionVerdict::fails;
  const ReturnShape& shape = partShape_[pi];
  // A mismatched RETURN fails; none leaves no RETURN to jump to.
  if (shape.state != ReturnShape::one || shape.b != ret.b || shape.a != ret.a) return RegionVerdict::fails;
  // Has to run first, because summarise() reads the summaries of the parts below without checking
  // that they exist.
  summariseBelow(part);
  // Computed afresh instead of taken from the cache, because a forward test aimed at start itself
  // enters the region at its beginning and must not count.
  const Reach here = summarise(part, start);
  if (here.overflow) return RegionVerdict::walk;
  last = here.lastReturn;
  // A test located before guard that lands inside the region, other than at start, enters it
  // midway.
  enteredMidway = here.lowSource < guard;
  for (const auto& [t, s] : here.high)
    if (t < last && s < guard) enteredMidway = true;
  return RegionVerdict::reached;
}

}  // namespace mordwyn::decompiler::flow

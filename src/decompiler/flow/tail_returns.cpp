#include "decompiler/flow/tail_returns.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/pc_map.h"
#include "decompiler/flow/register_effects.h"

namespace mordwyn::decompiler {

namespace {

// Minimum or maximum over index ranges of a fixed array.
template <class Better>
class rangeExtreme {
 public:
  rangeExtreme() = default;
  explicit rangeExtreme(std::vector<int> values) {
    table_.push_back(std::move(values));
    const std::size_t n = table_[0].size();
    for (std::size_t width = 1; 2 * width <= n; width *= 2) {
      const std::vector<int>& prev = table_.back();
      std::vector<int> next(n - 2 * width + 1);
      for (std::size_t i = 0; i < next.size(); ++i) next[i] = pick(prev[i], prev[i + width]);
      table_.push_back(std::move(next));
    }
  }
  // Over [from, to); `none` when the range is empty.
  int over(std::size_t from, std::size_t to, int none) const {
    if (from >= to) return none;
    std::size_t level = 0;
    while ((std::size_t{2} << level) <= to - from) ++level;
    return pick(table_[level][from], table_[level][to - (std::size_t{1} << level)]);
  }

 private:
  static int pick(int a, int b) { return Better{}(a, b) ? a : b; }
  std::vector<std::vector<int>> table_;
};
using rangeMin = rangeExtreme<std::less<int>>;
using rangeMax = rangeExtreme<std::greater<int>>;

// Counts over index ranges of flags that can be cleared.
class flagCounts {
 public:
  explicit flagCounts(std::size_t n) : tree_(n + 1, 0) {}
  void add(std::size_t i, int delta) {
    for (++i; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
  }
  int before(std::size_t i) const {
    int sum = 0;
    for (; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }
  int over(std::size_t from, std::size_t to) const { return from >= to ? 0 : before(to) - before(from); }

 private:
  std::vector<int> tree_;
};

// Pairs of positions (key, value), queried by key range for the least or
// greatest value.
class keyedExtreme {
 public:
  // Sorts the pairs and hands their values, in key order, to `rmq`.
  template <class Better>
  void build(std::vector<std::pair<int, int>> pairs, rangeExtreme<Better>& rmq) {
    std::sort(pairs.begin(), pairs.end());
    std::vector<int> values;
    keys_.clear();
    for (const auto& [k, v] : pairs) {
      keys_.push_back(k);
      values.push_back(v);
    }
    rmq = rangeExtreme<Better>(std::move(values));
  }
  // The index range of keys in [lo, hi].
  std::pair<std::size_t, std::size_t> keysIn(long long lo, long long hi) const {
    const auto b = std::lower_bound(keys_.begin(), keys_.end(), lo);
    const auto e = std::upper_bound(b, keys_.end(), hi);
    return {static_cast<std::size_t>(b - keys_.begin()), static_cast<std::size_t>(e - keys_.begin())};
  }

 private:
  std::vector<int> keys_;
};

// The RETURN shapes a region holds: none, all of one shape, or a mix (or a
// RETURN no candidate can share) that no candidate accepts.
struct returnShape {
  enum kind : std::uint8_t { none, one, mixed } state = none;
  int b = 0;
  int a = 0;
  void join(const returnShape& o) {
    if (o.state == none || state == mixed) return;
    if (state == none || o.state == mixed) {
      *this = o;
      return;
    }
    if (o.b != b || (b == 2 && o.a != a)) state = mixed;
  }
  static returnShape of(const Instruction& ret) {
    if (ret.B != 1 && ret.B != 2) return {mixed, 0, 0};
    return {one, ret.B, ret.B == 2 ? ret.A : 0};
  }
};

// What the forward-test rule needs of the code reachable from a node, once
// every instruction there is final: the greatest RETURN position, the least
// forward-test source among the reached targets below it, and the reached
// targets at or above it (a few; more mark the summary as overflowing).
struct reachSummary {
  static constexpr std::size_t kHighTargets = 8;
  int lastReturn = -1;
  int lowSource = INT_MAX;
  std::vector<std::pair<int, int>> high;  // (target, least source), target >= lastReturn
  bool overflow = false;
};

// The working state of one call. Rewritten instructions live in an overlay
// until the end, so that later candidates see them; the map is rebuilt once
// if anything changed.
//
// Candidates are tried from the last RETURN up. The walk of a candidate's
// region fails as soon as it reaches a position below the region, so it only
// ever reads positions whose instructions are already final: the region's
// reachability facts are computed once over the whole graph (strongly
// connected parts, least position reached, RETURN shapes), and the facts
// that rewrites change are summarised lazily, each part once, when first
// asked for, after which nothing in it changes.
class unthreader {
 public:
  unthreader(InstructionMap& instructions, const std::vector<int>& order, const Proto& proto, bool roblox)
      : map_(instructions),
        order_(order),
        proto_(proto),
        code_(proto.Code),
        roblox_(roblox),
        tables_(opcodeTables()),
        index_(PcIndex::ofList(order)),
        barriers_(order.size()) {}

  void run() {
    if (proto_.LineInfo.size() != proto_.Code.size() || order_.size() < 3) return;
    collectSpans();
    if (forwardTests_.empty()) return;
    collectLanders();
    indexLoops();
    indexTransfersAndBarriers();
    buildGraph();
    stamp_.assign(code_.size() + 1, 0);
    for (std::size_t i = order_.size() - 2; i >= 1; --i) tryCandidate(i);
    if (overlay_.empty()) return;
    InstructionMap rebuilt;
    rebuilt.reserve(map_.size(), code_.size());
    for (const auto& e : map_) {
      auto it = overlay_.find(e.first);
      rebuilt.append(it == overlay_.end() ? e.second : it->second);
    }
    map_ = std::move(rebuilt);
  }

 private:
  const Instruction* at(int pc) const {
    auto it = overlay_.find(pc);
    if (it != overlay_.end()) return &it->second;
    return map_.get(pc);
  }
  const Instruction& atIndex(std::size_t i) const { return *at(order_[i]); }
  std::int64_t line(int pc) const { return proto_.LineInfo.at(static_cast<std::size_t>(pc)); }
  int target(const Instruction& ins) const { return jumpTarget(code_, roblox_, ins); }

  bool isJumpLike(const Instruction& ins) const {
    return tables_.jumpOps.contains(ins) || isTestOp(ins) || tables_.forPrepOps.contains(ins) ||
           ins.Op == op::FORNLOOP || ins.Op == op::FORGLOOP;
  }
  static bool isSkippingLoadB(const Instruction& ins) { return ins.Op == op::LOADB && ins.C != 0; }
  bool isBarrier(const Instruction& ins) const {
    return tables_.barrierOps.contains(ins) || tables_.tableStoreOps.contains(ins) ||
           (tables_.callOps.contains(ins) && (ins.C == 0 || ins.C == 1));
  }

  // Where an instruction may transfer control besides falling through.
  // False for instructions that only fall through.
  bool transfer(const Instruction& ins, int& to) const {
    if (isJumpLike(ins)) {
      to = target(ins);
      return true;
    }
    if (isSkippingLoadB(ins)) {
      to = ins.NextPC + ins.C;
      return true;
    }
    return false;
  }

  // Where the region walk goes from an instruction that is not a RETURN.
  int walkSuccessors(const Instruction& ins, int (&to)[2]) const {
    if (tables_.jumpOps.contains(ins) || (tables_.forPrepOps.contains(ins) && ins.Op != op::FORNPREP)) {
      to[0] = target(ins);
      return 1;
    }
    if (isTestOp(ins) || ins.Op == op::FORNPREP || ins.Op == op::FORNLOOP || ins.Op == op::FORGLOOP) {
      to[0] = ins.NextPC;
      to[1] = target(ins);
      return 2;
    }
    to[0] = ins.Op == op::LOADB ? ins.NextPC + ins.C : ins.NextPC;
    return 1;
  }

  void collectSpans() {
    // FORNLOOPs by their target, for the FORNPREP search.
    std::unordered_map<int, std::vector<std::size_t>> loopsByTarget;
    for (std::size_t i = 0; i < order_.size(); ++i) {
      const Instruction& ins = atIndex(i);
      if (ins.Op == op::FORNLOOP) loopsByTarget[target(ins)].push_back(i);
    }
    for (std::size_t i = 0; i < order_.size(); ++i) {
      const Instruction& ins = atIndex(i);
      const int p = order_[i];
      if (isTestOp(ins)) {
        const int t = target(ins);
        if (p < t) {
          testsByTarget_[t].push_back(p);
          forwardTests_.emplace_back(p, t);
        } else {
          loops_.push_back({t, p});
        }
      } else if (ins.Op == op::JUMPBACK || ins.Op == op::JUMPX) {
        const int t = target(ins);
        if (p >= t) loops_.push_back({t, p});
      } else if (ins.Op == op::FORNPREP) {
        auto it = loopsByTarget.find(ins.NextPC);
        if (it == loopsByTarget.end()) continue;
        for (std::size_t j : it->second) {
          const Instruction& l = atIndex(j);
          if (l.A == ins.A && l.PC >= ins.NextPC) {
            loops_.push_back({p, l.PC});
            break;
          }
        }
      } else if (ins.Op == op::FORGPREP || ins.Op == op::FORGPREP_NEXT || ins.Op == op::FORGPREP_INEXT) {
        const int t = target(ins);
        const Instruction* l = at(t);
        if (l != nullptr && l->Op == op::FORGLOOP) loops_.push_back({p, t});
      }
    }
  }

  // Every instruction that transfers control somewhere, by destination.
  void collectLanders() {
    for (std::size_t i = 0; i < order_.size(); ++i) {
      int to = 0;
      if (transfer(atIndex(i), to)) landers_[to].push_back(order_[i]);
    }
  }

  // Loops by end (for the least start) and by start (for the greatest end).
  void indexLoops() {
    std::vector<std::pair<int, int>> byEnd, byStart;
    for (const loopSpan& s : loops_) {
      if (s.start > s.end) continue;  // holds no position
      byEnd.emplace_back(s.end, s.start);
      byStart.emplace_back(s.start, s.end);
    }
    loopsByEnd_.build(std::move(byEnd), loopStartMin_);
    loopsByStart_.build(std::move(byStart), loopEndMax_);
  }

  // Whether some loop holds exactly one of the positions a < b.
  bool loopSeparates(int a, int b) const {
    // Holds a and ends before b.
    const auto ends = loopsByEnd_.keysIn(a, static_cast<long long>(b) - 1);
    if (loopStartMin_.over(ends.first, ends.second, INT_MAX) <= a) return true;
    // Starts after a and holds b.
    const auto starts = loopsByStart_.keysIn(static_cast<long long>(a) + 1, b);
    return loopEndMax_.over(starts.first, starts.second, INT_MIN) >= b;
  }

  void indexTransfersAndBarriers() {
    std::vector<std::pair<int, int>> byDestination;
    for (std::size_t i = 0; i < order_.size(); ++i) {
      const Instruction& ins = atIndex(i);
      int to = 0;
      if (transfer(ins, to)) byDestination.emplace_back(to, order_[i]);
      if (isBarrier(ins)) barriers_.add(i, 1);
    }
    transfersByDestination_.build(std::move(byDestination), transferSourceMin_);
  }

  // ---- The reachability graph of the walk, over the code as decoded. ----

  // Node numbers are code-order indexes. Positions with no instruction are
  // not nodes: an edge to one marks its source as failing.
  void buildGraph() {
    const std::size_t n = order_.size();
    graphUsable_ = n == map_.size();
    for (std::size_t i = 0; graphUsable_ && i < n; ++i) graphUsable_ = map_.get(order_[i]) != nullptr;
    if (!graphUsable_) return;
    edgeStart_.assign(n + 1, 0);
    edges_.clear();
    selfLow_.assign(n, 0);
    selfBad_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const Instruction& ins = atIndex(i);
      edgeStart_[i] = static_cast<int>(edges_.size());
      selfLow_[i] = order_[i];
      if (ins.Op == op::RETURN) continue;
      int to[2];
      const int count = walkSuccessors(ins, to);
      for (int k = 0; k < count; ++k) {
        selfLow_[i] = std::min(selfLow_[i], to[k]);
        const int j = map_.get(to[k]) != nullptr ? index_.find(to[k]) : -1;
        if (j < 0) {
          selfBad_[i] = 1;
        } else {
          edges_.push_back(j);
        }
      }
    }
    edgeStart_[n] = static_cast<int>(edges_.size());

    minSource_.assign(n, INT_MAX);
    for (const auto& [s, t] : forwardTests_) {
      const int j = map_.get(t) != nullptr ? index_.find(t) : -1;
      if (j >= 0) minSource_[static_cast<std::size_t>(j)] = std::min(minSource_[static_cast<std::size_t>(j)], s);
    }
    findParts();
  }

  // Tarjan's strongly connected parts without recursion; parts come out
  // callees first, so their reach facts are filled in as they close.
  void findParts() {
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

  void closePart(int root, std::vector<int>& stack, std::vector<char>& onStack) {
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
    returnShape shape;
    for (std::size_t m = first; m < partMembers_.size(); ++m) {
      const auto u = static_cast<std::size_t>(partMembers_[m]);
      low = std::min(low, selfLow_[u]);
      bad = bad || selfBad_[u] != 0;
      const Instruction& ins = atIndex(u);
      if (ins.Op == op::RETURN) shape.join(returnShape::of(ins));
      for (int e = edgeStart_[u]; e < edgeStart_[u + 1]; ++e) {
        const int q = part_[static_cast<std::size_t>(edges_[static_cast<std::size_t>(e)])];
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

  std::span<const int> members(int part) const {
    const auto p = static_cast<std::size_t>(part);
    const std::size_t from = static_cast<std::size_t>(partMemberStart_[p]);
    const std::size_t to = p + 1 < partMemberStart_.size() ? static_cast<std::size_t>(partMemberStart_[p + 1])
                                                           : partMembers_.size();
    return std::span<const int>(partMembers_).subspan(from, to - from);
  }

  // The parts a part's members lead to with the rewrites made so far: a
  // rewritten RETURN leads to the RETURN its JUMP reaches.
  template <class Visit>
  void forEachNextPart(int part, Visit&& visit) const {
    for (int u : members(part)) {
      const auto ui = static_cast<std::size_t>(u);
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
  // must be summarised already.
  reachSummary summarise(int part, int skip) const {
    reachSummary s;
    std::vector<std::pair<int, int>> targets;  // (target, least source) before the cut by lastReturn
    for (int u : members(part)) {
      const int pc = order_[static_cast<std::size_t>(u)];
      if (!rewrittenTo_.contains(u) && atIndex(static_cast<std::size_t>(u)).Op == op::RETURN)
        s.lastReturn = std::max(s.lastReturn, pc);
      if (u != skip && minSource_[static_cast<std::size_t>(u)] != INT_MAX)
        targets.emplace_back(pc, minSource_[static_cast<std::size_t>(u)]);
    }
    forEachNextPart(part, [&](int q) {
      const reachSummary& c = *summaries_[static_cast<std::size_t>(q)];
      s.lastReturn = std::max(s.lastReturn, c.lastReturn);
      s.lowSource = std::min(s.lowSource, c.lowSource);
      s.overflow = s.overflow || c.overflow;
      targets.insert(targets.end(), c.high.begin(), c.high.end());
    });
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end(),
                              [](const auto& x, const auto& y) { return x.first == y.first; }),
                  targets.end());
    for (const auto& t : targets) {
      if (t.first < s.lastReturn) {
        s.lowSource = std::min(s.lowSource, t.second);
      } else {
        s.high.push_back(t);
      }
    }
    if (s.high.size() > reachSummary::kHighTargets) {
      s.overflow = true;
      s.high.resize(reachSummary::kHighTargets);
    }
    return s;
  }

  // Summarises every part reachable from `part` that has no summary yet,
  // callees first.
  void summariseBelow(int part) {
    if (summaries_.empty()) summaries_.resize(partLow_.size());
    std::vector<std::pair<int, bool>> work{{part, false}};
    while (!work.empty()) {
      auto [q, expanded] = work.back();
      work.pop_back();
      const auto qi = static_cast<std::size_t>(q);
      if (summaries_[qi]) continue;
      if (expanded) {
        summaries_[qi] = summarise(q, -1);
        continue;
      }
      work.emplace_back(q, true);
      forEachNextPart(q, [&](int c) {
        if (!summaries_[static_cast<std::size_t>(c)]) work.emplace_back(c, false);
      });
    }
  }

  // ---- Candidates. ----

  void tryCandidate(std::size_t idx) {
    const Instruction R = atIndex(idx);
    const int r = R.PC;
    if (R.Op != op::RETURN) return;
    const bool plain = R.B == 1;
    const bool value = R.B == 2 && R.A >= proto_.Parameters;
    if (!plain && !value) return;
    const int e0 = R.NextPC;

    // The guard: the last forward test before R that jumps to just after it.
    auto tests = testsByTarget_.find(e0);
    if (tests == testsByTarget_.end()) return;
    const auto below = std::lower_bound(tests->second.begin(), tests->second.end(), r);
    if (below == tests->second.begin()) return;
    const int g = *std::prev(below);
    const int k = at(g)->NextPC;

    // The branch's last real instruction, contiguous with R and inside the branch.
    const Instruction* w = nullptr;
    int end = r;
    for (std::size_t j = idx; j-- > 0;) {
      const Instruction& ins = atIndex(j);
      if (ins.NextPC != end || ins.PC < k) return;
      if (ins.Op == op::CLOSEUPVALS || ins.Op == op::NOP) {
        if (!plain) return;
        end = ins.PC;
        continue;
      }
      w = &ins;
      break;
    }
    if (w == nullptr) return;
    if (isTestOp(*w) || tables_.jumpOps.contains(*w) || tables_.forPrepOps.contains(*w) || w->Op == op::RETURN ||
        w->Op == op::FORNLOOP || w->Op == op::FORGLOOP || isSkippingLoadB(*w))
      return;
    if (value && !insWritesReg(*w, R.A)) return;
    if (line(r) <= 0 || line(r) != line(w->PC)) return;

    // Nothing from outside the branch lands on R.
    if (auto l = landers_.find(r); l != landers_.end())
      for (int from : l->second)
        if (from < k || from > r - 1) return;

    int p = -1;
    bool enteredMidway = false;
    if (!region(R, e0, g, p, enteredMidway) || p <= e0) return;

    if (loopSeparates(g, r) || loopSeparates(r, p)) return;

    if (value && !valueReturnFits(R, *w, g, k, e0, p)) return;

    // A forward test from before the guard into the code after the branch.
    if (enteredMidway) return;

    if (p - r - 1 > 32767) return;

    Instruction jump;
    jump.PC = r;
    jump.Name = opcodeName(op::JUMP);
    jump.Op = op::JUMP;
    jump.D = p - r - 1;
    jump.NextPC = R.NextPC;
    overlay_[r] = jump;
    landers_[p].push_back(r);
    barriers_.add(idx, isBarrier(jump) - isBarrier(R));
    if (graphUsable_) rewrittenTo_[static_cast<int>(idx)] = index_.find(p);
  }

  // The code after the branch, from E0: every path must end in a RETURN
  // like R without leaving the region below E0. `p` gets the largest such
  // RETURN; `enteredMidway` tells whether a forward test before the guard
  // jumps into the region strictly between E0 and p.
  bool region(const Instruction& R, int e0, int g, int& p, bool& enteredMidway) {
    const int start = graphUsable_ && map_.get(e0) != nullptr ? index_.find(e0) : -1;
    if (start < 0) return walkRegion(R, e0, g, p, enteredMidway);
    const int part = part_[static_cast<std::size_t>(start)];
    const auto pi = static_cast<std::size_t>(part);
    if (partLow_[pi] < e0 || partBad_[pi] != 0) return false;
    const returnShape& shape = partShape_[pi];
    const returnShape mine = returnShape::of(R);
    // A mismatched RETURN fails; none leaves no RETURN to jump to.
    if (shape.state != returnShape::one || shape.b != mine.b || shape.a != mine.a) return false;
    summariseBelow(part);
    const reachSummary here = summarise(part, start);
    if (here.overflow) return walkRegion(R, e0, g, p, enteredMidway);
    p = here.lastReturn;
    enteredMidway = here.lowSource < g;
    for (const auto& [t, s] : here.high)
      if (t < p && s < g) enteredMidway = true;
    return true;
  }

  bool visited(int pc) const {
    return pc >= 0 && static_cast<std::size_t>(pc) < stamp_.size() && stamp_[static_cast<std::size_t>(pc)] == epoch_;
  }

  // The region by a depth-first walk, for the rare regions whose summary
  // holds too many targets at or above its last RETURN.
  bool walkRegion(const Instruction& R, int e0, int g, int& p, bool& enteredMidway) {
    ++epoch_;
    std::vector<int>& stack = walkStack_;
    stack.clear();
    walked_.clear();
    auto push = [&](int pc) {
      if (pc < e0) return false;
      if (!visited(pc)) {
        if (static_cast<std::size_t>(pc) < stamp_.size()) {
          stamp_[static_cast<std::size_t>(pc)] = epoch_;
          walked_.push_back(pc);
        }
        stack.push_back(pc);
      }
      return true;
    };
    // A position past the code cannot be marked; it fails when popped.
    if (!push(e0)) return false;
    while (!stack.empty()) {
      const int pc = stack.back();
      stack.pop_back();
      const Instruction* ins = at(pc);
      if (ins == nullptr) return false;
      if (ins->Op == op::RETURN) {
        if (ins->B != R.B || (R.B == 2 && ins->A != R.A)) return false;
        p = std::max(p, pc);
        continue;
      }
      int to[2];
      const int count = walkSuccessors(*ins, to);
      for (int i = 0; i < count; ++i)
        if (!push(to[i])) return false;
    }
    enteredMidway = false;
    for (int t : walked_) {
      if (t <= e0 || t >= p) continue;
      if (minSourceByTarget(t) < g) enteredMidway = true;
    }
    return true;
  }

  // The first forward test that jumps to t, or INT_MAX.
  int minSourceByTarget(int t) const {
    auto it = testsByTarget_.find(t);
    return it == testsByTarget_.end() ? INT_MAX : it->second.front();
  }

  bool valueReturnFits(const Instruction& R, const Instruction& w, int g, int k, int e0, int p) const {
    const int pIndex = index_.find(p);
    if (pIndex <= 0) return false;
    const Instruction& q = atIndex(static_cast<std::size_t>(pIndex) - 1);
    if (q.NextPC != p || q.PC < e0 || !insWritesReg(q, R.A)) return false;
    if (line(p) <= 0 || line(p) != line(q.PC)) return false;
    const bool moved = (w.Op == op::MOVE && w.A == R.A) || (q.Op == op::MOVE && q.A == R.A);
    if (!moved && (line(R.PC) != line(g) || line(R.PC) != line(p))) return false;

    // No jump from before the guard into the branch or the code after it.
    const auto into = transfersByDestination_.keysIn(k, p);
    if (transferSourceMin_.over(into.first, into.second, INT_MAX) < g) return false;

    // Nothing in the two stretches whose order or effects the merge could change.
    for (const auto& [lo, hi] : {std::pair{k, R.PC}, std::pair{e0, p}}) {
      const auto range = indexRange(lo, hi);
      if (barriers_.over(range.first, range.second) != 0) return false;
    }
    return true;
  }

  // The code-order indexes of the instructions with positions in [lo, hi).
  std::pair<std::size_t, std::size_t> indexRange(int lo, int hi) const {
    const auto b = std::lower_bound(order_.begin(), order_.end(), lo);
    const auto e = std::lower_bound(b, order_.end(), hi);
    return {static_cast<std::size_t>(b - order_.begin()), static_cast<std::size_t>(e - order_.begin())};
  }

  InstructionMap& map_;
  const std::vector<int>& order_;
  const Proto& proto_;
  std::span<const std::uint32_t> code_;
  bool roblox_;
  const OpcodeTables& tables_;
  PcIndex index_;

  std::vector<loopSpan> loops_;
  std::vector<std::pair<int, int>> forwardTests_;  // (test position, target)
  std::unordered_map<int, std::vector<int>> testsByTarget_;
  std::unordered_map<int, std::vector<int>> landers_;  // destination -> positions that transfer there
  std::unordered_map<int, Instruction> overlay_;

  keyedExtreme loopsByEnd_, loopsByStart_, transfersByDestination_;
  rangeMin loopStartMin_, transferSourceMin_;
  rangeMax loopEndMax_;
  flagCounts barriers_;

  // The walk's graph: edges per node, what each node reaches by itself,
  // the parts and their reach facts, and the rewrites made so far.
  bool graphUsable_ = false;
  std::vector<int> edgeStart_, edges_, selfLow_, minSource_;
  std::vector<char> selfBad_;
  std::vector<int> part_, partMembers_, partMemberStart_, partLow_;
  std::vector<char> partBad_;
  std::vector<returnShape> partShape_;
  std::vector<std::optional<reachSummary>> summaries_;
  std::unordered_map<int, int> rewrittenTo_;  // rewritten RETURN node -> node of its JUMP's RETURN

  std::vector<std::uint32_t> stamp_;
  std::uint32_t epoch_ = 0;
  std::vector<int> walkStack_, walked_;
};

}  // namespace

void unthreadTailReturns(InstructionMap& instructions, const std::vector<int>& order, const Proto& proto,
                         bool roblox) {
  unthreader(instructions, order, proto, roblox).run();
}

}  // namespace mordwyn::decompiler

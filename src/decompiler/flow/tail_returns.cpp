#include "decompiler/flow/tail_returns.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/pc_map.h"
#include "decompiler/flow/range_queries.h"
#include "decompiler/flow/register_effects.h"
#include "decompiler/flow/tail_return_graph.h"

namespace mordwyn::decompiler::flow {

namespace {

// The working state of one call. Rewritten instructions live in an overlay
// until the end, so that later candidates see them; the map is rebuilt once
// if anything changed.
//
// Candidates are tried from the last RETURN up. The walk of a candidate's
// region fails as soon as it reaches a position below the region, so it only
// ever reads positions whose instructions are already final; the graph
// (tail_return_graph.h) answers for most regions without a walk. The range
// questions about loops, transfers and barriers are answered from indexes
// built once (range_queries.h).
class Unthreader {
 public:
  Unthreader(bytecode::InstructionMap& instructions, const std::vector<int>& order, const bytecode::Proto& proto, bool roblox)
      : map_(instructions),
        order_(order),
        proto_(proto),
        code_(proto.code),
        roblox_(roblox),
        tables_(bytecode::opcodeTables()) {}

  void run() {
    if (proto_.lineInfo.size() != proto_.code.size() || order_.size() < 3) return;
    // Most functions have no RETURN that could be a candidate, and need no
    // spans.
    bool anyCandidate = false;
    for (std::size_t i = order_.size() - 2; i >= 1 && !anyCandidate; --i) anyCandidate = returnShape(atIndex(i));
    if (!anyCandidate) return;
    collectSpans();
    if (forwardTests_.empty()) return;
    // The checks on a candidate's own shape read only positions below it,
    // which no rewrite has touched yet (rewrites go from the last RETURN
    // up), so they are made once for all, before anything else is built.
    std::vector<Candidate> candidates;
    for (std::size_t i = order_.size() - 2; i >= 1; --i)
      if (auto c = candidateShape(i)) candidates.push_back(*c);
    if (candidates.empty()) return;
    index_ = PcIndex::ofList(order_);
    barriers_ = FlagCounts(order_.size());
    collectLanders();
    indexLoops();
    indexTransfersAndBarriers();
    graph_.emplace(map_, order_, index_, code_, roblox_, forwardTests_);
    stamp_.assign(code_.size() + 1, 0);
    for (const Candidate& c : candidates) tryCandidate(c);
    if (overlay_.empty()) return;
    bytecode::InstructionMap rebuilt;
    rebuilt.reserve(map_.size(), code_.size());
    for (const auto& e : map_) {
      auto it = overlay_.find(e.first);
      rebuilt.append(it == overlay_.end() ? e.second : it->second);
    }
    map_ = std::move(rebuilt);
  }

 private:
  const bytecode::Instruction* at(int pc) const {
    // Nothing is rewritten while the spans are collected: no lookup then.
    if (!overlay_.empty()) {
      auto it = overlay_.find(pc);
      if (it != overlay_.end()) return &it->second;
    }
    return map_.get(pc);
  }
  const bytecode::Instruction& atIndex(std::size_t i) const { return *at(order_[i]); }
  std::int64_t line(int pc) const { return proto_.lineInfo.at(static_cast<std::size_t>(pc)); }
  int target(const bytecode::Instruction& ins) const { return jumpTarget(code_, roblox_, ins); }

  bool isJumpLike(const bytecode::Instruction& ins) const {
    return tables_.jumpOps.contains(ins) || bytecode::isTestOp(ins) || tables_.forPrepOps.contains(ins) ||
           ins.op == bytecode::op::FORNLOOP || ins.op == bytecode::op::FORGLOOP;
  }
  static bool isSkippingLoadB(const bytecode::Instruction& ins) { return ins.op == bytecode::op::LOADB && ins.c != 0; }
  bool isBarrier(const bytecode::Instruction& ins) const {
    return tables_.barrierOps.contains(ins) || tables_.tableStoreOps.contains(ins) ||
           (tables_.callOps.contains(ins) && (ins.c == 0 || ins.c == 1));
  }

  // Where an instruction may transfer control besides falling through.
  // False for instructions that only fall through.
  bool transfer(const bytecode::Instruction& ins, int& to) const {
    if (isJumpLike(ins)) {
      to = target(ins);
      return true;
    }
    if (isSkippingLoadB(ins)) {
      to = ins.nextPC + ins.c;
      return true;
    }
    return false;
  }

  void collectSpans() {
    // FORNLOOPs by their target, for the FORNPREP search.
    std::unordered_map<int, std::vector<std::size_t>> loopsByTarget;
    for (std::size_t i = 0; i < order_.size(); ++i) {
      const bytecode::Instruction& ins = atIndex(i);
      if (ins.op == bytecode::op::FORNLOOP) loopsByTarget[target(ins)].push_back(i);
    }
    for (std::size_t i = 0; i < order_.size(); ++i) {
      const bytecode::Instruction& ins = atIndex(i);
      const int p = order_[i];
      if (bytecode::isTestOp(ins)) {
        const int t = target(ins);
        if (p < t) {
          testsByTarget_[t].push_back(p);
          forwardTests_.emplace_back(p, t);
        } else {
          loops_.push_back({t, p});
        }
      } else if (ins.op == bytecode::op::JUMPBACK || ins.op == bytecode::op::JUMPX) {
        const int t = target(ins);
        if (p >= t) loops_.push_back({t, p});
      } else if (ins.op == bytecode::op::FORNPREP) {
        auto it = loopsByTarget.find(ins.nextPC);
        if (it == loopsByTarget.end()) continue;
        for (std::size_t j : it->second) {
          const bytecode::Instruction& l = atIndex(j);
          if (l.a == ins.a && l.pc >= ins.nextPC) {
            loops_.push_back({p, l.pc});
            break;
          }
        }
      } else if (ins.op == bytecode::op::FORGPREP || ins.op == bytecode::op::FORGPREP_NEXT || ins.op == bytecode::op::FORGPREP_INEXT) {
        const int t = target(ins);
        const bytecode::Instruction* l = at(t);
        if (l != nullptr && l->op == bytecode::op::FORGLOOP) loops_.push_back({p, t});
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
    for (const LoopSpan& s : loops_) {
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
      const bytecode::Instruction& ins = atIndex(i);
      int to = 0;
      if (transfer(ins, to)) byDestination.emplace_back(to, order_[i]);
      if (isBarrier(ins)) barriers_.add(i, 1);
    }
    transfersByDestination_.build(std::move(byDestination), transferSourceMin_);
  }

  // ---- Candidates. ----

  // A RETURN whose own shape fits: the guard `g` before it, the start `k`
  // of its branch and the branch's last real instruction (order index `w`).
  struct Candidate {
    std::size_t idx;
    int g, k;
    std::size_t w;
  };

  // A RETURN of nothing, or of one register that is no parameter.
  bool returnShape(const bytecode::Instruction& R) const {
    return R.op == bytecode::op::RETURN && (R.b == 1 || (R.b == 2 && R.a >= proto_.parameters));
  }

  std::optional<Candidate> candidateShape(std::size_t idx) const {
    const bytecode::Instruction& R = atIndex(idx);
    const int r = R.pc;
    if (!returnShape(R)) return std::nullopt;
    const bool plain = R.b == 1;
    const bool value = !plain;
    const int e0 = R.nextPC;

    // The guard: the last forward test before R that jumps to just after it.
    auto tests = testsByTarget_.find(e0);
    if (tests == testsByTarget_.end()) return std::nullopt;
    const auto below = std::lower_bound(tests->second.begin(), tests->second.end(), r);
    if (below == tests->second.begin()) return std::nullopt;
    const int g = *std::prev(below);
    const int k = at(g)->nextPC;

    // The branch's last real instruction, contiguous with R and inside the branch.
    const bytecode::Instruction* w = nullptr;
    std::size_t wIndex = 0;
    int end = r;
    for (std::size_t j = idx; j-- > 0;) {
      const bytecode::Instruction& ins = atIndex(j);
      if (ins.nextPC != end || ins.pc < k) return std::nullopt;
      if (ins.op == bytecode::op::CLOSEUPVALS || ins.op == bytecode::op::NOP) {
        if (!plain) return std::nullopt;
        end = ins.pc;
        continue;
      }
      w = &ins;
      wIndex = j;
      break;
    }
    if (w == nullptr) return std::nullopt;
    if (bytecode::isTestOp(*w) || tables_.jumpOps.contains(*w) || tables_.forPrepOps.contains(*w) || w->op == bytecode::op::RETURN ||
        w->op == bytecode::op::FORNLOOP || w->op == bytecode::op::FORGLOOP || isSkippingLoadB(*w))
      return std::nullopt;
    if (value && !insWritesReg(*w, R.a)) return std::nullopt;
    if (line(r) <= 0 || line(r) != line(w->pc)) return std::nullopt;
    return Candidate{idx, g, k, wIndex};
  }

  void tryCandidate(const Candidate& c) {
    const std::size_t idx = c.idx;
    const bytecode::Instruction R = atIndex(idx);
    const int r = R.pc;
    const bool value = R.b == 2;
    const int e0 = R.nextPC;
    const int g = c.g, k = c.k;
    const bytecode::Instruction* w = &atIndex(c.w);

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

    bytecode::Instruction jump;
    jump.pc = r;
    jump.name = bytecode::opcodeName(bytecode::op::JUMP);
    jump.op = bytecode::op::JUMP;
    jump.d = p - r - 1;
    jump.nextPC = R.nextPC;
    overlay_[r] = jump;
    landers_[p].push_back(r);
    barriers_.add(idx, isBarrier(jump) - isBarrier(R));
    if (graph_->usable()) graph_->rewritten(static_cast<int>(idx), index_.find(p));
  }

  // The code after the branch, from E0: every path must end in a RETURN
  // like R without leaving the region below E0. `p` gets the largest such
  // RETURN; `enteredMidway` tells whether a forward test before the guard
  // jumps into the region strictly between E0 and p.
  bool region(const bytecode::Instruction& R, int e0, int g, int& p, bool& enteredMidway) {
    const int start = graph_->usable() && map_.get(e0) != nullptr ? index_.find(e0) : -1;
    if (start < 0) return walkRegion(R, e0, g, p, enteredMidway);
    switch (graph_->region(start, e0, ReturnShape::of(R), g, p, enteredMidway)) {
      case RegionVerdict::fails: return false;
      case RegionVerdict::walk: return walkRegion(R, e0, g, p, enteredMidway);
      case RegionVerdict::reached: return true;
    }
    return false;
  }

  bool visited(int pc) const {
    return pc >= 0 && static_cast<std::size_t>(pc) < stamp_.size() && stamp_[static_cast<std::size_t>(pc)] == epoch_;
  }

  // The region by a depth-first walk, for the rare regions whose summary
  // holds too many targets at or above its last RETURN.
  bool walkRegion(const bytecode::Instruction& R, int e0, int g, int& p, bool& enteredMidway) {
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
      const bytecode::Instruction* ins = at(pc);
      if (ins == nullptr) return false;
      if (ins->op == bytecode::op::RETURN) {
        if (ins->b != R.b || (R.b == 2 && ins->a != R.a)) return false;
        p = std::max(p, pc);
        continue;
      }
      int to[2];
      const int count = tailWalkSuccessors(*ins, code_, roblox_, to);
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

  bool valueReturnFits(const bytecode::Instruction& R, const bytecode::Instruction& w, int g, int k, int e0, int p) const {
    const int pIndex = index_.find(p);
    if (pIndex <= 0) return false;
    const bytecode::Instruction& q = atIndex(static_cast<std::size_t>(pIndex) - 1);
    if (q.nextPC != p || q.pc < e0 || !insWritesReg(q, R.a)) return false;
    if (line(p) <= 0 || line(p) != line(q.pc)) return false;
    const bool moved = (w.op == bytecode::op::MOVE && w.a == R.a) || (q.op == bytecode::op::MOVE && q.a == R.a);
    if (!moved && (line(R.pc) != line(g) || line(R.pc) != line(p))) return false;

    // No jump from before the guard into the branch or the code after it.
    const auto into = transfersByDestination_.keysIn(k, p);
    if (transferSourceMin_.over(into.first, into.second, INT_MAX) < g) return false;

    // Nothing in the two stretches whose order or effects the merge could change.
    for (const auto& [lo, hi] : {std::pair{k, R.pc}, std::pair{e0, p}}) {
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

  bytecode::InstructionMap& map_;
  const std::vector<int>& order_;
  const bytecode::Proto& proto_;
  std::span<const std::uint32_t> code_;
  bool roblox_;
  const bytecode::OpcodeTables& tables_;
  PcIndex index_;

  std::vector<LoopSpan> loops_;
  std::vector<std::pair<int, int>> forwardTests_;  // (test position, target)
  std::unordered_map<int, std::vector<int>> testsByTarget_;
  std::unordered_map<int, std::vector<int>> landers_;  // destination -> positions that transfer there
  std::unordered_map<int, bytecode::Instruction> overlay_;

  KeyedExtreme loopsByEnd_, loopsByStart_, transfersByDestination_;
  RangeMin loopStartMin_, transferSourceMin_;
  RangeMax loopEndMax_;
  FlagCounts barriers_;

  // The walk's graph over the code as decoded, built once the spans are known.
  std::optional<TailReturnGraph> graph_;

  std::vector<std::uint32_t> stamp_;
  std::uint32_t epoch_ = 0;
  std::vector<int> walkStack_, walked_;
};

}  // namespace

void unthreadTailReturns(bytecode::InstructionMap& instructions, const std::vector<int>& order, const bytecode::Proto& proto,
                         bool roblox) {
  Unthreader(instructions, order, proto, roblox).run();
}

}  // namespace mordwyn::decompiler::flow

// The reachability graph tail-return unthreading asks about the code after a
// conditional branch: from a position, does every path end in a RETURN of
// one shape without reaching below a bound, which is the last such RETURN,
// and does a forward test from further up land in the middle?
//
// The graph is built once per function over its code as decoded, split into
// strongly connected parts (callees first) that carry the least position
// they reach, whether they reach a missing instruction and the RETURN shapes
// they hold. The facts that rewrites change are summarised lazily, each
// part once, when first asked for; the unthreading asks only about parts
// whose instructions are final by then.
//
// Owned and used by one unthreading call on one thread. Work and memory are
// linear in the code, except for the summaries' target lists, which are
// capped (a capped summary asks the caller to walk instead). Nothing fails.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/flow/pc_map.h"

namespace mordwyn::decompiler::flow {

// Where the walk of a region goes from an instruction that is not a RETURN:
// up to two positions in `to`, their count returned. A for-loop preparation
// other than FORNPREP goes only to its loop instruction; a LOADB that skips
// goes past what it skips. `code` and `roblox` give the jump targets.
int tailWalkSuccessors(const bytecode::Instruction& ins, std::span<const std::uint32_t> code, bool roblox, int (&to)[2]);

// The RETURN shapes a region holds: none, all of one shape, or a mix (or a
// RETURN no candidate can share) that no candidate accepts.
struct ReturnShape {
  enum Kind : std::uint8_t { none, one, mixed } state = none;
  int b = 0;
  int a = 0;
  void join(const ReturnShape& o);
  static ReturnShape of(const bytecode::Instruction& ret);
  bool operator==(const ReturnShape&) const = default;
};

// What the graph says about a region (see TailReturnGraph::region).
enum class RegionVerdict : std::uint8_t {
  fails,    // some path leaves the region, meets another RETURN shape or no RETURN
  walk,     // too many targets to summarise: walk the region instead
  reached,  // every path ends in a RETURN of the shape asked for
};

class TailReturnGraph {
 public:
  // Over `order` (positions ascending, `index` their order indexes) of
  // `instructions`, as decoded; `forwardTests` are the (test, target) pairs
  // of the tests that jump forward. Unusable when the map holds a position
  // the order does not, or the order one without an instruction.
  TailReturnGraph(const bytecode::InstructionMap& instructions, const std::vector<int>& order, const PcIndex& index,
                  std::span<const std::uint32_t> code, bool roblox,
                  const std::vector<std::pair<int, int>>& forwardTests);

  bool usable() const { return usable_; }

  // The region from order index `start` (a node of a usable graph), whose
  // paths must not reach below position `low` and must end in RETURNs of
  // shape `ret`. When reached, `last` is the largest such RETURN position
  // and `enteredMidway` tells whether a forward test from before position
  // `guard` lands strictly between the start and `last`.
  RegionVerdict region(int start, int low, const ReturnShape& ret, int guard, int& last, bool& enteredMidway);

  // The RETURN at order index `node` now jumps to the RETURN at order index
  // `to`: what the parts above it reach follows the jump from now on.
  void rewritten(int node, int to) { rewrittenTo_[node] = to; }

 private:
  // What the forward-test rule needs of the code reachable from a part, once
  // every instruction there is final: the greatest RETURN position, the least
  // forward-test source among the reached targets below it, and the reached
  // targets at or above it (a few; more mark the summary as overflowing).
  struct Reach {
    static constexpr std::size_t kHighTargets = 8;
    int lastReturn = -1;
    int lowSource = INT_MAX;
    std::vector<std::pair<int, int>> high;  // (target, least source), target >= lastReturn
    bool overflow = false;
  };

  void findParts();
  void closePart(int root, std::vector<int>& stack, std::vector<char>& onStack);
  std::span<const int> members(int part) const;
  template <class Visit>
  void forEachNextPart(int part, Visit&& visit) const;
  Reach summarise(int part, int skip) const;
  void summariseBelow(int part);

  const bytecode::InstructionMap& map_;
  const std::vector<int>& order_;

  // Edges per node, and what each node reaches by itself.
  bool usable_ = false;
  std::vector<int> edgeStart_, edges_, selfLow_, minSource_;
  std::vector<char> selfBad_;
  // The parts and their reach facts.
  std::vector<int> part_, partMembers_, partMemberStart_, partLow_;
  std::vector<char> partBad_;
  std::vector<ReturnShape> partShape_;
  std::vector<std::optional<Reach>> summaries_;
  std::unordered_map<int, int> rewrittenTo_;  // rewritten RETURN node -> node of its JUMP's RETURN
};

}  // namespace mordwyn::decompiler::flow

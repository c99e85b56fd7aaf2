/*
 * Checks the liveness and exposure solvers against slow fixed-point iterations written here, on
 * seeded random flow graphs and on small hand-made ones. A random round builds a graph, draws
 * masks for its positions, solves it once from successor and predecessor lists and once from the
 * flattened graph, and compares each result with the reference as text. The text lists the stored
 * entries, so a result that keeps an empty set where the reference has no entry counts as
 * different. The hand-made graphs check single positions and registers directly, and the last test
 * also bounds the solver's step count.
 */
#include "decompiler/flow/liveness.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "random_flow_graph.h"

namespace mordwyn::decompiler::flow {
namespace {

using flowgraphs::FlowGraph;
using flowgraphs::GraphShape;
using flowgraphs::randomFlowGraph;
using flowgraphs::randomMask;

// An entry with registers 1 and 3 at position 5 prints as "5:{1,3,} " and an entry with an empty
// set as "5:{} ", so comparing two dumps also compares which positions have an entry at all.
std::string dump(const PcMasks& m) {
  std::string out;
  m.forEach([&](int pc, const RegMask& s) {
    out += std::to_string(pc) + ":{";
    for (int r : s.members()) out += std::to_string(r) + ",";
    out += "} ";
  });
  return out;
}

// Round-robin iteration until nothing changes; only non-empty sets kept.
LivenessResult referenceLiveness(const FlowGraph& g, const PcMasks& uses, const PcMasks& kill,
                                 const EdgeKillMap& edgeKills) {
  // Both maps start empty and operator[] supplies an empty mask for a position not reached yet, so
  // the sets grow from below to the least solution.
  std::map<int, RegMask> in, out;
  for (bool changed = true; changed;) {
    changed = false;
    for (int n : g.nodes) {
      RegMask o;
      for (int s : g.succ.get(n)) {
        // A successor that is not in the node list adds nothing to the out-set.
        if (std::find(g.nodes.begin(), g.nodes.end(), s) == g.nodes.end()) continue;
        // An edge kill takes registers away only from what crosses this one edge. If in[s] is {1,
        // 3} and the edge kills {3}, this successor adds {1}, while another successor can still
        // keep register 3 live in the same out-set.
        auto k = edgeKills.find(EdgeKey{n, s});
        o |= in[s].andNot(k == edgeKills.end() ? RegMask{} : k->second);
      }
      // The uses are joined after the kill is taken away, so a register that a position both reads
      // and overwrites is live before it: uses {2}, kill {2, 3} and out {3, 4} give {2, 4}.
      const RegMask i = uses.get(n) | o.andNot(kill.get(n));
      // The comparison has to come before the two assignments below, which overwrite the old sets.
      // The loop ends only after a whole pass in which no position changed.
      if (!(i == in[n]) || !(o == out[n])) changed = true;
      in[n] = i;
      out[n] = o;
    }
  }
  LivenessResult r;
  for (int n : g.nodes) {
    if (!in[n].isZero()) r.liveIn.set(n, in[n]);
    if (!out[n].isZero()) r.liveOut.set(n, out[n]);
  }
  return r;
}

// Plain forward iteration to the least fixed point; a position counts as
// visited when it is the seed, opens captures, or follows a position whose
// out-set is not empty.
ExposureResult referenceExposure(const FlowGraph& g, const PcMasks& opening, const PcMasks& closing, int seed) {
  ExposureResult r;
  // Without an opening entry the result has no entries at all, not even the one the seed would
  // otherwise get.
  if (opening.empty()) return r;
  std::set<int> all(g.nodes.begin(), g.nodes.end());
  // The seed is inserted in case the node list lacks it; the set drops it if it is there already.
  all.insert(seed);
  std::map<int, RegMask> in, out;
  for (bool changed = true; changed;) {
    changed = false;
    for (int n : all) {
      RegMask i;
      for (int p : g.preds.get(n)) i |= out[p];
      // Closing is applied before opening, so a register that one position both closes and opens
      // is exposed after it: in {2, 4}, closing {2, 4} and opening {2} give {2}.
      const RegMask o = i.andNot(closing.get(n)) | opening.get(n);
      if (!(i == in[n]) || !(o == out[n])) changed = true;
      in[n] = i;
      out[n] = o;
    }
  }
  // Visited positions are collected only now, because they depend on the final out-sets. An
  // opening entry counts here even when its mask is empty.
  std::set<int> visited{seed};
  for (int pc : opening.keys()) visited.insert(pc);
  for (int n : all)
    if (!out[n].isZero())
      for (int s : g.succ.get(n)) visited.insert(s);
  for (int n : visited) {
    // A visited position gets an in-entry even when its set is empty, while the out-entry is kept
    // only when it holds something. The two maps can therefore have different positions.
    r.exposedIn.set(n, in[n]);
    if (!out[n].isZero()) r.exposedOut.set(n, out[n]);
  }
  return r;
}

// The inputs of one liveness problem: the registers each position reads, those it ends, and those
// that end only along a single edge. A position without an entry counts as having an empty mask.
struct Masks {
  PcMasks uses, kill;
  EdgeKillMap edgeKills;
};

// Some positions are left without an entry on purpose: about a quarter get no uses and a third no
// kill. The draws come from the caller's generator, so adding, removing or reordering one changes
// every later graph and mask of the test.
Masks randomLivenessInputs(std::mt19937& rng, const FlowGraph& g, bool withEdgeKills) {
  Masks m;
  for (int pc : g.order) {
    if (rng() % 4 != 0) m.uses.set(pc, randomMask(rng, 25));
    if (rng() % 3 != 0) m.kill.set(pc, randomMask(rng, 20));
  }
  if (withEdgeKills)
    for (int pc : g.order)
      for (int s : g.succ.get(pc))
        if (rng() % 3 == 0) m.edgeKills[EdgeKey{pc, s}] = randomMask(rng, 40);
  return m;
}

TEST(Liveness, MatchesPlainIterationOnRandomGraphs) {
  const GraphShape shapes[] = {
      {}, {40, 0, true, false, false}, {40, 0, false, true, false}, {40, 0, false, false, true},
      {40, 0, true, true, true}, {25, 2'000'000, true, true, true}, {25, 7, true, false, true},
  };
  // One generator serves all shapes and rounds, so a failing round can be reproduced only by
  // running the rounds before it as well.
  std::mt19937 rng(20261215);
  for (const auto& shape : shapes) {
    for (int round = 0; round < 150; ++round) {
      const FlowGraph g = randomFlowGraph(rng, shape);
      // Even rounds carry edge kills and odd rounds pass an empty map, so both kinds of input meet
      // every shape.
      const Masks m = randomLivenessInputs(rng, g, round % 2 == 0);
      const LivenessResult got = liveness(g.nodes, g.succ, g.preds, m.uses, m.kill, m.edgeKills);
      const LivenessResult want = referenceLiveness(g, m.uses, m.kill, m.edgeKills);
      ASSERT_EQ(dump(got.liveIn), dump(want.liveIn)) << "base " << shape.base << " round " << round;
      ASSERT_EQ(dump(got.liveOut), dump(want.liveOut)) << "base " << shape.base << " round " << round;
      // The predecessors are the successors reversed, so transposing them gives the same graph.
      const LivenessResult onGraph = liveness(g.nodes, flattenSuccessors(g.nodes, g.succ), m.uses, m.kill, m.edgeKills);
      ASSERT_EQ(dump(onGraph.liveIn), dump(want.liveIn)) << "flat graph, base " << shape.base << " round " << round;
      ASSERT_EQ(dump(onGraph.liveOut), dump(want.liveOut)) << "flat graph, base " << shape.base << " round " << round;
    }
  }
}

TEST(Liveness, CodeWithoutBranchesMatchesPlainIteration) {
  // Code without a branch is solved in one sweep from the exit back.
  std::mt19937 rng(6113);
  for (int round = 0; round < 200; ++round) {
    // Rounds 3, 7, 11 and so on use the large second value, the others 0.
    const FlowGraph g = randomFlowGraph(rng, {30, round % 4 == 3 ? 2'000'000 : 0, false, false, false, true});
    const Masks m = randomLivenessInputs(rng, g, false);
    const LivenessResult got = liveness(g.nodes, flattenSuccessors(g.nodes, g.succ), m.uses, m.kill, m.edgeKills);
    const LivenessResult want = referenceLiveness(g, m.uses, m.kill, m.edgeKills);
    ASSERT_EQ(dump(got.liveIn), dump(want.liveIn)) << "round " << round;
    ASSERT_EQ(dump(got.liveOut), dump(want.liveOut)) << "round " << round;
  }
}

TEST(Liveness, FarApartPositionsGiveTheSameResults) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    const FlowGraph g = randomFlowGraph(rng, {30, 0, true, true, true});
    const Masks m = randomLivenessInputs(rng, g, true);
    // The same graph with its exit moved to 2,000,000.
    const int far = 2'000'000;
    // Renames the exit and leaves every other position as it is. It is applied to nodes, both ends
    // of every edge, the edge kills and the expected results, which must all agree for the two
    // problems to be the same.
    auto move = [&](int pc) { return pc == g.exit ? far : pc; };
    std::vector<int> nodes = g.order;
    nodes.push_back(far);
    PcLists succ, preds;
    for (int n : g.nodes) {
      for (int s : g.succ.get(n)) succ.slot(move(n)).push_back(move(s));
      for (int p : g.preds.get(n)) preds.slot(move(n)).push_back(move(p));
    }
    EdgeKillMap kills;
    for (const auto& [e, k] : m.edgeKills) kills[EdgeKey{move(e.from), move(e.to)}] = k;
    const LivenessResult a = liveness(g.nodes, g.succ, g.preds, m.uses, m.kill, m.edgeKills);
    // The uses and kill masks need no renaming, because they were drawn for the positions in
    // g.order, to which the moved exit is added separately above.
    const LivenessResult b = liveness(nodes, succ, preds, m.uses, m.kill, kills);
    PcMasks aIn, aOut;
    a.liveIn.forEach([&](int pc, const RegMask& s) { aIn.set(move(pc), s); });
    a.liveOut.forEach([&](int pc, const RegMask& s) { aOut.set(move(pc), s); });
    ASSERT_EQ(dump(b.liveIn), dump(aIn));
    ASSERT_EQ(dump(b.liveOut), dump(aOut));
  }
}

TEST(Liveness, EmptyNodeListGivesEmptyMaps) {
  const LivenessResult r = liveness({}, {}, {}, {}, {}, {});
  EXPECT_TRUE(r.liveIn.empty());
  EXPECT_TRUE(r.liveOut.empty());
}

// Builds a graph from successor lists over the given nodes.
struct HandGraph {
  std::vector<int> nodes;
  PcLists succ, preds;
  HandGraph(std::vector<int> n, std::initializer_list<std::pair<int, std::vector<int>>> edges) : nodes(std::move(n)) {
    for (const auto& [from, to] : edges) succ.set(from, to);
    // The predecessors are derived from the same successor lists, so the two directions cannot
    // disagree. The member nodes is read here because the parameter n has already been moved from.
    preds = flowgraphs::predecessorsOf(nodes, succ);
  }
};

TEST(Liveness, ReturnOfOneValueReadsItsRegister) {
  // 0: LOADN r3; 5: RETURN r3 (B = 2); exit 6.
  HandGraph g({0, 5, 6}, {{0, {5}}, {5, {6}}, {6, {}}});
  PcMasks uses, defs;
  uses.set(5, maskBit(3));
  defs.set(0, maskBit(3));
  // Position 5 reads r3, so r3 is live out of 0. Position 0 defines it, which leaves its in-set
  // empty and therefore without an entry.
  const LivenessResult r = liveness(g.nodes, g.succ, g.preds, uses, defs, {});
  EXPECT_FALSE(r.liveOut.contains(5));
  EXPECT_EQ(r.liveIn.get(5), maskBit(3));
  EXPECT_EQ(r.liveOut.get(0), maskBit(3));
  EXPECT_FALSE(r.liveIn.contains(0));
}

TEST(Liveness, LoopValuesAndForLoopVariables) {
  // 0: r0 = ...; 1: FORNPREP r1 -> 5; 2: body reads r0 and r3 (the loop
  // variable); 3: FORNLOOP r1 -> 2; 4: RETURN; exit 5.
  HandGraph g({0, 1, 2, 3, 4, 5}, {{0, {1}}, {1, {2, 4}}, {2, {3}}, {3, {4, 2}}, {4, {5}}, {5, {}}});
  PcMasks uses, defs;
  defs.set(0, maskBit(0));
  uses.set(1, maskBits({1, 2, 3}));
  uses.set(2, maskBits({0, 3}));
  // The loop variable is written only on the way into the body, so r3 is killed on the edges 1 ->
  // 2 and 3 -> 2. A kill at positions 1 and 3 themselves would also end r3 on their edges to 4.
  EdgeKillMap kills;
  kills[EdgeKey{1, 2}] = maskBit(3);
  kills[EdgeKey{3, 2}] = maskBit(3);
  const LivenessResult r = liveness(g.nodes, g.succ, g.preds, uses, defs, kills);
  // The body's in-set is {0, 3}; the back edge takes r3 away and leaves r0, which is why r0 is
  // live out of 3 although nothing after the loop reads it.
  EXPECT_TRUE(r.liveOut.get(3).has(0)) << "live around the back edge";
  EXPECT_TRUE(r.liveIn.get(2).has(3));
  EXPECT_FALSE(r.liveOut.get(3).has(3));
  EXPECT_FALSE(r.liveOut.get(1).has(3));
  EXPECT_TRUE(r.liveIn.get(1).has(3)) << "the preparation itself reads it";
}

TEST(Liveness, OpenResultCallEndsTheRegistersAboveItsBase) {
  // 0: CALL A=2 B=1 C=0 (reads {2}, ends {2..5}); 1: reads r4; 2: RETURN; exit 3.
  HandGraph g({0, 1, 2, 3}, {{0, {1}}, {1, {2}}, {2, {3}}, {3, {}}});
  PcMasks uses, defs;
  uses.set(0, maskBit(2));
  defs.set(0, maskSpan(2, 4));
  uses.set(1, maskBit(4));
  // The read of r4 at 1 makes r4 live out of the call. The call ends {2..5}, so r4 does not reach
  // its in-set, and only its own read of r2 remains there.
  const LivenessResult r = liveness(g.nodes, g.succ, g.preds, uses, defs, {});
  EXPECT_EQ(r.liveIn.get(0), maskBit(2));
  EXPECT_EQ(r.liveOut.get(0), maskBit(4));
}

TEST(Exposure, MatchesPlainIterationOnRandomGraphs) {
  const GraphShape shapes[] = {
      {}, {40, 0, true, true, true}, {25, 2'000'000, true, true, true}, {30, 3, false, false, true},
  };
  std::mt19937 rng(99);
  for (const auto& shape : shapes) {
    for (int round = 0; round < 200; ++round) {
      const FlowGraph g = randomFlowGraph(rng, shape);
      PcMasks opening, closing;
      for (int pc : g.order) {
        // A single roll decides all three cases, so a position gets at most one entry and about
        // seven in ten get none.
        const int roll = static_cast<int>(rng() % 10);
        if (roll == 0) opening.set(pc, randomMask(rng, 30));
        if (roll == 1) closing.set(pc, maskAbove(static_cast<int>(rng() % 6), 256));
        if (roll == 2) opening.set(pc, {});  // an entry holding nothing still seeds the walk
      }
      const int seed = g.order.front();
      const ExposureResult got = exposure(g.nodes, g.succ, g.preds, opening, closing, seed);
      const ExposureResult want = referenceExposure(g, opening, closing, seed);
      ASSERT_EQ(dump(got.exposedIn), dump(want.exposedIn)) << "round " << round;
      ASSERT_EQ(dump(got.exposedOut), dump(want.exposedOut)) << "round " << round;
      // The walk on the flattened graph the facts use finds the same.
      const ExposureResult flat = exposure(g.nodes, flattenSuccessors(g.nodes, g.succ), opening, closing, seed);
      ASSERT_EQ(dump(flat.exposedIn), dump(want.exposedIn)) << "round " << round;
      ASSERT_EQ(dump(flat.exposedOut), dump(want.exposedOut)) << "round " << round;
    }
  }
}

TEST(Exposure, NoCaptureByReferenceGivesEmptyMaps) {
  HandGraph g({0, 1, 2}, {{0, {1}}, {1, {2}}, {2, {}}});
  PcMasks closing;
  closing.set(0, maskAbove(0, 256));
  const ExposureResult r = exposure(g.nodes, g.succ, g.preds, {}, closing, 0);
  EXPECT_TRUE(r.exposedIn.empty());
  EXPECT_TRUE(r.exposedOut.empty());
}

TEST(Exposure, ClosureOpenUntilCloseUpvals) {
  // 0..2 straight; 3: NEWCLOSURE capturing r2 by reference; 4..6 straight;
  // 7: CLOSEUPVALS A=2; 8: RETURN; exit 9.
  std::vector<int> nodes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  PcLists succ;
  for (int pc = 0; pc < 9; ++pc) succ.set(pc, {pc + 1});
  // Gives the exit a successor list of its own, which stays empty.
  succ.slot(9);
  const PcLists preds = flowgraphs::predecessorsOf(nodes, succ);
  PcMasks opening, closing;
  opening.set(3, maskBit(2));
  closing.set(7, maskAbove(2, 10));
  const ExposureResult r = exposure(nodes, succ, preds, opening, closing, 0);
  // Register 2 enters at 3 and is carried along until 7 takes it away: the out-sets hold it from 3
  // to 6, the in-sets from 4 to 7. The empty out-set of 7 stops the walk, so 8 has no entry.
  for (int pc = 3; pc <= 6; ++pc) EXPECT_EQ(r.exposedOut.get(pc), maskBit(2)) << pc;
  for (int pc = 4; pc <= 7; ++pc) EXPECT_EQ(r.exposedIn.get(pc), maskBit(2)) << pc;
  EXPECT_FALSE(r.exposedOut.contains(7));
  EXPECT_FALSE(r.exposedIn.contains(8));
  EXPECT_FALSE(r.exposedOut.contains(8));
  // The seed: an empty in-set entry and no out-set; 1 and 2 are never visited.
  ASSERT_TRUE(r.exposedIn.contains(0));
  EXPECT_TRUE(r.exposedIn.get(0).isZero());
  EXPECT_FALSE(r.exposedOut.contains(0));
  EXPECT_FALSE(r.exposedIn.contains(1));
  // Position 3 is visited because it opens a capture, not because something exposed reaches it, so
  // its in-set is present but empty.
  EXPECT_TRUE(r.exposedIn.contains(3));
  EXPECT_TRUE(r.exposedIn.get(3).isZero());
}

TEST(Exposure, ManyReturnsAfterAnOpenClosure) {
  // 0: a closure capturing r3 by reference, then 150,000 tests that each
  // branch to their own RETURN: the exit has 150,000 predecessors, and its
  // in-set must not be recomputed from all of them every time one changes.
  const int returns = 150'000;
  std::vector<int> nodes;
  PcLists succ;
  const int exit = 1 + 2 * returns;
  for (int pc = 0; pc <= exit; ++pc) nodes.push_back(pc);
  succ.set(0, {1});
  for (int i = 0; i < returns; ++i) {
    // Tests sit at odd positions and their RETURNs at the even ones after them: the first pair is
    // 1 and 2, the last 299,999 and 300,000. The last test's other successor is the exit itself,
    // 300,001.
    const int test = 1 + 2 * i, ret = test + 1;
    succ.set(test, {ret, ret + 1});
    succ.set(ret, {exit});
  }
  succ.slot(exit);
  const PcLists preds = flowgraphs::predecessorsOf(nodes, succ);
  PcMasks opening;
  opening.set(0, maskBit(3));
  const ExposureResult r = exposure(nodes, succ, preds, opening, {}, 0);
  EXPECT_EQ(r.exposedIn.get(exit), maskBit(3));
  EXPECT_EQ(r.exposedOut.get(exit), maskBit(3));
  EXPECT_EQ(r.exposedIn.size(), nodes.size());
  // With 300,002 nodes the bound is 4,800,032 steps. Going through 150,000 predecessors each time
  // one of them changes would take more than 20 billion.
  EXPECT_LT(r.steps, 16ull * nodes.size()) << "the solver's work grows with the square of the predecessors";
}

}  // namespace
}  // namespace mordwyn::decompiler::flow

#include "decompiler/flow/def_use.h"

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

std::string list(std::span<const int> v) {
  std::string out = "[";
  for (int x : v) out += std::to_string(x) + ",";
  return out + "]";
}

std::string dump(const DefUse& du) {
  std::string out = "defUses:";
  du.forEachDefUses([&](DefSite s, std::span<const int> v) {
    out += " (" + std::to_string(s.pc) + "," + std::to_string(s.reg) + ")" + list(v);
  });
  out += "\nuseDefs:";
  du.forEachUseDefs([&](DefSite s, std::span<const int> v) {
    out += " (" + std::to_string(s.pc) + "," + std::to_string(s.reg) + ")" + list(v);
  });
  return out;
}

// Reaching definitions at single positions, with one set of (pc, reg)
// definitions per position, iterated round-robin until nothing changes.
// `ends` (optional) kills without defining.
std::string referenceDefUse(const std::vector<int>& order, const PcLists& succ, const PcMasks& uses,
                            const PcMasks& writes, int params, int entry, std::size_t keep,
                            const PcMasks* ends = nullptr) {
  using Site = std::pair<int, int>;
  std::set<int> inOrder(order.begin(), order.end());
  std::map<int, std::set<Site>> in, out;
  std::map<int, std::vector<int>> preds;
  for (int pc : order)
    for (int s : succ.get(pc))
      if (inOrder.count(s) != 0) preds[s].push_back(pc);
  auto transfer = [&](int pc, std::set<Site> s) {
    if (ends != nullptr)
      ends->get(pc).forEach([&](int r) { std::erase_if(s, [&](const Site& d) { return d.second == r; }); });
    writes.get(pc).forEach([&](int r) {
      std::erase_if(s, [&](const Site& d) { return d.second == r; });
      s.insert({pc, r});
    });
    return s;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (int pc : order) {
      std::set<Site> i;
      if (pc == entry)
        for (int m = 0; m < params; ++m) i.insert({-1, m});
      for (int p : preds[pc]) i.insert(out[p].begin(), out[p].end());
      std::set<Site> o = transfer(pc, i);
      if (i != in[pc] || o != out[pc]) changed = true;
      in[pc] = std::move(i);
      out[pc] = std::move(o);
    }
  }
  std::map<Site, std::set<int>> defUses;
  std::map<Site, std::set<int>> useDefs;
  for (int pc : order) {
    uses.get(pc).forEach([&](int r) {
      for (const Site& d : in[pc])
        if (d.second == r) {
          defUses[d].insert(pc);
          useDefs[{pc, r}].insert(d.first);
        }
    });
  }
  // Uses keep their highest `keep` positions, definitions their lowest.
  auto fmt = [&](const std::map<Site, std::set<int>>& m, bool highest) {
    std::string out;
    for (const auto& [s, v] : m) {
      out += " (" + std::to_string(s.first) + "," + std::to_string(s.second) + ")[";
      const std::vector<int> all(v.begin(), v.end());
      const std::size_t n = std::min(all.size(), keep);
      const std::size_t from = highest ? all.size() - n : 0;
      for (std::size_t i = from; i < from + n; ++i) out += std::to_string(all[i]) + ",";
      out += "]";
    }
    return out;
  };
  return "defUses:" + fmt(defUses, true) + "\nuseDefs:" + fmt(useDefs, false);
}

// More than any list of the small hand-made functions holds.
constexpr std::size_t kAll = 1000;

// The long-chain tests spell out lists cut to three entries.
constexpr std::size_t kKeepThree = 3;

// Reads at two of three positions and writes at one of two, of the given
// densities; the registers a position ends are its writes, and now and then
// (one in `endsOneIn`) more without a definition, like an open result list.
struct Inputs {
  PcMasks uses, writes, ends;
};
Inputs randomInputs(std::mt19937& rng, const std::vector<int>& order, int useDensity, int writeDensity, int endsOneIn,
                    int endDensity) {
  Inputs in;
  for (int pc : order) {
    if (rng() % 3 != 0) in.uses.set(pc, randomMask(rng, useDensity));
    if (rng() % 2 == 0) in.writes.set(pc, randomMask(rng, writeDensity));
    in.ends.set(pc, rng() % endsOneIn == 0 ? in.writes.get(pc) | randomMask(rng, endDensity) : in.writes.get(pc));
  }
  return in;
}

TEST(DefUse, MatchesPlainIterationOnRandomGraphs) {
  const GraphShape shapes[] = {
      {}, {40, 0, true, false, false}, {40, 0, false, true, false}, {40, 0, false, false, true},
      {40, 0, true, true, true}, {25, 2'000'000, true, true, true},
  };
  std::mt19937 rng(2113);
  for (const auto& shape : shapes) {
    for (int round = 0; round < 200; ++round) {
      const FlowGraph g = randomFlowGraph(rng, shape);
      const Inputs in = randomInputs(rng, g.order, 20, 15, 5, 10);
      const PcMasks &uses = in.uses, &writes = in.writes, &ends = in.ends;
      const int params = static_cast<int>(rng() % 4);
      // Now and then an entry that is not the first position, or none at all.
      int entry = g.order.front();
      if (round % 7 == 3) entry = g.order[rng() % g.order.size()];
      if (round % 11 == 5) entry = -5;
      // Whole lists, and lists cut to the few entries the decompiler keeps;
      // from the successor lists and from the flat graph over order and exit.
      const FlatGraph graph = flattenSuccessors(g.nodes, g.succ);
      for (const std::size_t keep : {kAll, kDefUseKeep, std::size_t{1}}) {
        const std::string want = referenceDefUse(g.order, g.succ, uses, writes, params, entry, keep);
        const DefUse got = computeDefUse(g.order, g.succ, uses, writes, params, entry, keep);
        ASSERT_EQ(dump(got), want) << "base " << shape.base << " round " << round << " keep " << keep;
        const DefUse onGraph = computeDefUseOnGraph(g.order, graph, uses, writes, params, entry, keep);
        ASSERT_EQ(dump(onGraph), want) << "flat graph, base " << shape.base << " round " << round << " keep " << keep;
        const std::string wantEnded = referenceDefUse(g.order, g.succ, uses, writes, params, entry, keep, &ends);
        ASSERT_EQ(dump(computeDefUse(g.order, g.succ, uses, writes, params, entry, keep, &ends)), wantEnded)
            << "with ends, base " << shape.base << " round " << round << " keep " << keep;
        ASSERT_EQ(dump(computeDefUseOnGraph(g.order, graph, uses, writes, params, entry, keep, &ends)), wantEnded)
            << "with ends, flat graph, base " << shape.base << " round " << round << " keep " << keep;
      }
    }
  }
}

TEST(DefUse, CodeWithoutBranchesMatchesPlainIteration) {
  // Code without a branch is solved in one walk instead of over blocks.
  std::mt19937 rng(3117);
  for (int round = 0; round < 120; ++round) {
    const FlowGraph g = randomFlowGraph(rng, {30, round % 5 == 4 ? 2'000'000 : 0, false, false, false, true});
    const Inputs in = randomInputs(rng, g.order, 30, 25, 4, 15);
    const PcMasks &uses = in.uses, &writes = in.writes, &ends = in.ends;
    const int params = static_cast<int>(rng() % 5);
    const int entry = g.order.front();
    const FlatGraph graph = flattenSuccessors(g.nodes, g.succ);
    for (const std::size_t keep : {kAll, kDefUseKeep, std::size_t{1}}) {
      for (const PcMasks* e : {static_cast<const PcMasks*>(nullptr), static_cast<const PcMasks*>(&ends)}) {
        const std::string want = referenceDefUse(g.order, g.succ, uses, writes, params, entry, keep, e);
        ASSERT_EQ(dump(computeDefUseOnGraph(g.order, graph, uses, writes, params, entry, keep, e)), want)
            << "round " << round << " keep " << keep << (e != nullptr ? " with ends" : "");
      }
    }
  }
}

// A function given as straight-line positions 0..n-1 plus extra edges.
struct HandCode {
  std::vector<int> order;
  PcLists succ;
  PcMasks uses, writes, ends;
  explicit HandCode(int n) {
    for (int pc = 0; pc < n; ++pc) {
      order.push_back(pc);
      succ.set(pc, {pc + 1});  // the last one falls through to the exit
    }
  }
  DefUse run(int params, std::size_t keep = kAll, bool withEnds = false) const {
    return computeDefUse(order, succ, uses, writes, params, 0, keep, withEnds ? &ends : nullptr);
  }
};

TEST(DefUse, NothingToLink) {
  EXPECT_EQ(computeDefUse({}, {}, {}, {}, 3, 0, kAll).defUsesCount(), 0u);
  HandCode c(3);
  c.uses.set(1, maskBit(0));
  const DefUse du = c.run(0);
  EXPECT_EQ(du.defUsesCount(), 0u);
  EXPECT_EQ(du.useDefsCount(), 0u);
  EXPECT_FALSE(du.hasUseDefs({1, 0})) << "read but never written nor a parameter";
}

TEST(DefUse, ParameterReadAtTheFirstInstruction) {
  HandCode c(2);
  c.uses.set(0, maskBit(1));
  const DefUse du = c.run(2);
  EXPECT_EQ(list(du.useDefs({0, 1})), "[-1,]");
  EXPECT_EQ(list(du.defUses({-1, 1})), "[0,]");
  EXPECT_FALSE(du.hasDefUses({-1, 0}));
  EXPECT_EQ(du.singleUse({-1, 1}), 0);
}

TEST(DefUse, BranchesJoinAndOverwrites) {
  // 0: test -> 3; 1: r0 = a; 2: jump 4; 3: r0 = b; 4: read r0; 5: r0 = c;
  // 6: r0 = d; 7: read r0 and write it; 8: read r0.
  HandCode c(9);
  c.succ.set(0, {1, 3});
  c.succ.set(2, {4});
  for (int pc : {1, 3, 5, 6, 7}) c.writes.set(pc, maskBit(0));
  for (int pc : {4, 7, 8}) c.uses.set(pc, maskBit(0));
  const DefUse du = c.run(0);
  EXPECT_EQ(list(du.useDefs({4, 0})), "[1,3,]");
  EXPECT_EQ(list(du.defUses({1, 0})), "[4,]");
  EXPECT_EQ(list(du.defUses({3, 0})), "[4,]");
  EXPECT_FALSE(du.hasDefUses({5, 0})) << "overwritten before any read";
  EXPECT_EQ(list(du.useDefs({7, 0})), "[6,]") << "a read sees the definitions before its own";
  EXPECT_EQ(list(du.useDefs({8, 0})), "[7,]");
  EXPECT_EQ(du.singleUse({5, 0}), std::nullopt);
  EXPECT_EQ(du.singleUse({4, 0}), std::nullopt) << "a read, not a definition";
}

TEST(DefUse, OpenResultCallEndsWhatItOverwrites) {
  // 0: r1 = nil (an argument); 1: r2 = f; 2: CALL r2 with open results,
  // which writes nothing certainly but ends r2 and up; 3: CALL r0 B=0 reads
  // r0..r3, the open list from r2 up; 4: RETURN B=0 reads r0..r3 the same.
  HandCode c(5);
  c.writes.set(0, maskBit(1));
  c.writes.set(1, maskBit(2));
  c.uses.set(2, maskBit(2));
  c.uses.set(3, maskBits({0, 1, 2, 3}));
  c.ends.set(2, maskBits({2, 3}));
  c.ends.set(3, maskBits({0, 1, 2, 3}));
  c.uses.set(4, maskBits({0, 1, 2, 3}));
  const DefUse ended = c.run(1, kAll, true);
  EXPECT_EQ(ended.singleUse({0, 1}), 3) << "the argument reaches the call that takes it, not the return after it";
  EXPECT_EQ(list(ended.useDefs({3, 0})), "[-1,]");
  EXPECT_FALSE(ended.hasUseDefs({3, 2})) << "the open list replaced f";
  EXPECT_FALSE(ended.hasDefUses({2, 2})) << "ending a register defines nothing";
  EXPECT_FALSE(ended.hasUseDefs({4, 1}));
  // Without the ends, the older values seem to reach the return.
  const DefUse plain = c.run(1);
  EXPECT_EQ(list(plain.defUses({0, 1})), "[3,4,]");
  EXPECT_EQ(list(plain.useDefs({4, 2})), "[1,]");
}

TEST(DefUse, LoopHeadSeesBothDefinitions) {
  // 0: r2 = init; 1: head reads r2, exits to 4; 2: body; 3: r2 = next, back to 1.
  HandCode c(4);
  c.succ.set(1, {2, 4});
  c.succ.set(3, {1});
  c.writes.set(0, maskBit(2));
  c.writes.set(3, maskBit(2));
  c.uses.set(1, maskBit(2));
  const DefUse du = c.run(0);
  EXPECT_EQ(list(du.useDefs({1, 2})), "[0,3,]");
}

TEST(DefUse, LargeBranchyFunction) {
  // 30,000 diamonds in a row: each writes a register in one arm and reads it
  // at the join, which then writes it again. Bit sets over all sites per
  // block would take blocks x sites bits (gigabytes) here.
  const int diamonds = 30'000;
  std::vector<int> order;
  PcLists succ;
  PcMasks uses, writes;
  for (int d = 0; d < diamonds; ++d) {
    const int test = 3 * d, arm = test + 1, join = test + 2;
    order.insert(order.end(), {test, arm, join});
    succ.set(test, {arm, join});
    succ.set(arm, {join});
    succ.set(join, {join + 1});
    writes.set(arm, maskBit(d % 4));
    writes.set(join, maskBits({d % 4, 4 + d % 8}));
    uses.set(join, maskBits({d % 4, 4 + (d + 1) % 8}));
  }
  const DefUse du = computeDefUse(order, succ, uses, writes, 1, 0, kDefUseKeep);
  const int last = 3 * (diamonds - 1) + 2;
  EXPECT_EQ(list(du.useDefs({last, (diamonds - 1) % 4})), "[" + std::to_string(last - 12) + "," +
                                                            std::to_string(last - 1) + ",]");
  EXPECT_EQ(list(du.useDefs({2, 0})), "[-1,1,]");
  EXPECT_EQ(list(du.useDefs({5, 1})), "[4,]");
  EXPECT_EQ(list(du.useDefs({last, 4 + diamonds % 8})), "[" + std::to_string(last - 21) + ",]");
  EXPECT_EQ(du.useDefsCount(), 2u * diamonds - 7);
}

// Sanitizer builds run about ten times slower; the chain is shorter there so
// the same bound still tells linear from quadratic.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kMergeChain = 10'000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kMergeChain = 10'000;
#else
constexpr int kMergeChain = 40'000;
#endif
#else
constexpr int kMergeChain = 40'000;
#endif

TEST(DefUse, LongChainOfMergesStaysLinear) {
  // 0: r0 = D, branches to 1 and 2; 1: r0 = X, falls into the first merge;
  // 2: fans out to every merge. The merges follow one another and each reads
  // r0: every merge meets D and the merge before it, so each read is reached
  // by D and X only, however long the chain. Listing those two by walking
  // back through the whole chain on every read was quadratic (5.5 s here).
  // The chain runs forward or backward in position order (the reads are
  // harvested in position order either way), and optionally loops back to
  // its start, which makes all merges one cycle.
  struct ChainCase {
    bool backward;
    bool cycle;
  };
  const int k = kMergeChain;
  for (const ChainCase cc : {ChainCase{false, false}, ChainCase{true, false}, ChainCase{false, true}}) {
    SCOPED_TRACE(std::string(cc.backward ? "backward" : "forward") + (cc.cycle ? ", cycle" : ""));
    auto mergePc = [&](int i) { return cc.backward ? 3 + (k - 1 - i) : 3 + i; };
    std::vector<int> order;
    PcLists succ;
    PcMasks uses, writes;
    for (int pc = 0; pc < 3 + k; ++pc) order.push_back(pc);
    succ.set(0, {1, 2});
    writes.set(0, maskBit(0));
    succ.set(1, {mergePc(0)});
    writes.set(1, maskBit(0));
    std::vector<int> fan;
    for (int i = 0; i < k; ++i) fan.push_back(mergePc(i));
    succ.set(2, fan);
    for (int i = 0; i < k; ++i) {
      uses.set(mergePc(i), maskBit(0));
      if (i + 1 < k)
        succ.set(mergePc(i), {mergePc(i + 1)});
      else
        succ.set(mergePc(i), cc.cycle ? std::vector<int>{mergePc(0), 3 + k} : std::vector<int>{3 + k});
    }
    const DefUse du = computeDefUse(order, succ, uses, writes, 0, 0, kKeepThree);
    // Linear work is a small multiple of the chain; walking it per read is k * k / 2.
    EXPECT_LT(du.solverSteps(), 64ull * k);
    EXPECT_EQ(du.useDefsCount(), static_cast<std::size_t>(k));
    for (int i : {0, 1, k / 2, k - 1}) EXPECT_EQ(list(du.useDefs({mergePc(i), 0})), "[0,1,]") << "merge " << i;
    // Both definitions reach every read; the lists keep the highest.
    const std::string highest = "[" + std::to_string(k) + "," + std::to_string(k + 1) + "," + std::to_string(k + 2) + ",]";
    EXPECT_EQ(list(du.defUses({0, 0})), highest);
    EXPECT_EQ(list(du.defUses({1, 0})), highest);
  }
}

TEST(DefUse, LoopsInARowThatUpdateOneLocal) {
  // 0: r0 = 0; then k loops that may run no time: a: enter or skip;
  // b = a + 1: read and write r0, repeat or leave; at the end one read.
  // The read in loop j is reached by the first write and every loop body up
  // to its own: the whole relation grows with k * k, the kept lists do not.
  const int k = 100;
  const int end = 1 + 2 * k;
  HandCode c(end + 1);
  c.writes.set(0, maskBit(0));
  auto body = [](int j) { return 2 + 2 * j; };
  for (int j = 0; j < k; ++j) {
    c.succ.set(body(j) - 1, {body(j), body(j) + 1});
    c.succ.set(body(j), {body(j), body(j) + 1});
    c.uses.set(body(j), maskBit(0));
    c.writes.set(body(j), maskBit(0));
  }
  c.uses.set(end, maskBit(0));
  for (const std::size_t keep : {kAll, kDefUseKeep}) {
    const DefUse du = c.run(0, keep);
    EXPECT_EQ(dump(du), referenceDefUse(c.order, c.succ, c.uses, c.writes, 0, 0, keep)) << "keep " << keep;
  }
  const DefUse du = c.run(0, kKeepThree);
  EXPECT_EQ(list(du.useDefs({body(0), 0})), "[0,2,]");
  EXPECT_EQ(list(du.useDefs({end, 0})), "[0,2,4,]");
  const std::string last = "[" + std::to_string(body(k - 2)) + "," + std::to_string(body(k - 1)) + "," +
                           std::to_string(end) + ",]";
  EXPECT_EQ(list(du.defUses({0, 0})), last);
  EXPECT_EQ(list(du.defUses({body(0), 0})), last);
  EXPECT_EQ(list(du.defUses({body(k - 1), 0})), "[" + std::to_string(body(k - 1)) + "," + std::to_string(end) + ",]");
}

TEST(DefUse, LongChainOfMergesReadOnceAtTheEnd) {
  // k times "if c then r0 = i end", then one read of r0: every merge of the
  // chain reaches one more definition than the one before. Only the last
  // merge is read, so only its set may be built: a set for every link would
  // take k * k / 2 entries.
  const int k = kMergeChain;
  HandCode c(2 * k + 2);
  c.writes.set(0, maskBit(0));
  for (int i = 0; i < k; ++i) {
    const int test = 1 + 2 * i;
    c.succ.set(test, {test + 1, test + 2});
    c.writes.set(test + 1, maskBit(0));
  }
  const int read = 2 * k + 1;
  c.uses.set(read, maskBit(0));
  const DefUse du = c.run(0, kKeepThree);
  EXPECT_LT(du.solverSteps(), 64ull * k);
  EXPECT_EQ(list(du.useDefs({read, 0})), "[0,2,4,]") << "the lowest of the k + 1 definitions";
  EXPECT_EQ(list(du.defUses({2 * k, 0})), "[" + std::to_string(read) + ",]");
  EXPECT_EQ(list(du.defUses({0, 0})), "[" + std::to_string(read) + ",]");
}

}  // namespace
}  // namespace mordwyn::decompiler::flow

// Flow facts of every function of real compiler output and of random
// functions: they compute, their graph and liveness are consistent, the
// reduced liveness facts agree, and the reuse after CLOSEUPVALS matches a
// plain walk of the graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/flow/facts.h"
#include "facts_code.h"
#include "facts_dump.h"
#include "support/test_data.h"

namespace mordwyn::decompiler::flow {
namespace {

using testing::maskText;

// Reuse after CLOSEUPVALS and the reused captures, walked state by state.
struct ReuseReference {
  // Holds no empty masks, so it can be compared directly with the entries the facts report. The
  // captures are pairs of closure position and register.
  std::map<int, RegMask> atClose;
  std::set<std::pair<int, int>> captures;
};

// Works in two phases: first it finds, for each CLOSEUPVALS, which closed registers are used
// again, then it finds the captures whose register reaches such a close. The second phase reads
// the finished atClose map, so the order matters.
ReuseReference referenceReuse(const Facts& f, const bytecode::Proto& p) {
  const int exit = static_cast<int>(p.code.size());
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  // Gives the registers from A up to the stack size for a CLOSEUPVALS and an empty mask for
  // anything else. The exit has no instruction, which is why the lookup may return null.
  auto closes = [&](int pc) {
    const bytecode::Instruction* ins = f.instructions.get(pc);
    return ins != nullptr && ins->op == bytecode::op::CLOSEUPVALS ? maskAbove(ins->a, p.stackSize) : RegMask{};
  };
  ReuseReference out;
  for (int c : f.pcOrder) {
    if (f.instructions.at(c).op != bytecode::op::CLOSEUPVALS) continue;
    // Only registers that are both exposed on entry and closed here can count as reused at this
    // position.
    const RegMask e = f.exposedIn.get(c) & closes(c);
    if (e.isZero()) continue;
    RegMask w, r;
    // The state is the position plus whether a call has been passed, so a position may be walked
    // twice. Remembering the position alone would lose reads when it is first reached on a path
    // without a call.
    std::set<std::pair<int, bool>> seen;
    std::vector<std::pair<int, bool>> stack{{f.instructions.at(c).nextPC, false}};
    while (!stack.empty()) {
      const auto [pc, after] = stack.back();
      stack.pop_back();
      if (pc == exit || !seen.insert({pc, after}).second) continue;
      // Writes count from the first instruction after the close, but reads count only once a call
      // has been passed. With CLOSEUPVALS 2, MOVE 0 2, CALL, MOVE 1 2, the first read of register
      // 2 is ignored and the second counts.
      w |= f.writes.get(pc);
      if (after) r |= f.uses.get(pc);
      // The flag changes for the successors only, so the registers a call itself reads are still
      // judged by the state before it.
      const bool next = after || t.callOps.contains(f.instructions.at(pc));
      for (int s : f.successors.get(pc)) stack.push_back({s, next});
    }
    const RegMask u = e & (w | r);
    if (!u.isZero()) out.atClose[c] = u;
  }
  RegMask reused;
  for (const auto& [c, u] : out.atClose) reused |= u;
  reused.forEach([&](int r) {
    const auto it = f.captured.find(r);
    if (it == f.captured.end()) return;
    // Each capture of the register is walked separately, from the capturing position to the first
    // close of that register on each path.
    for (int x : it->second) {
      std::set<int> seen;
      std::vector<int> stack{x};
      while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        if (!seen.insert(n).second) continue;
        if (closes(n).has(r)) {
          const auto a = out.atClose.find(n);
          if (a != out.atClose.end() && a->second.has(r)) {
            // One reusing close is enough to record the capture, so the whole walk ends here. A
            // close that does not reuse the register ends only its own path, because nothing
            // beyond it is followed.
            out.captures.insert({x, r});
            break;
          }
          continue;
        }
        for (int s : f.successors.get(n)) stack.push_back(s);
      }
    }
  });
  return out;
}

struct FactSweepCounts {
  int functions = 0, reusedCloses = 0, reusedCaptures = 0, latches = 0, backedges = 0, fastcalls = 0,
      fastcallImports = 0;
};

// Every property the facts of one function must have; failures name the
// function through the caller's trace.
void checkFacts(const bytecode::Bytecode& bc, bool roblox, int index, const Facts& f, FactSweepCounts& counts) {
  const bytecode::Proto& p = bc.protos[static_cast<std::size_t>(index)];
  const int exit = static_cast<int>(p.code.size());
  // The exit is a node too: it has its own entries in the graph and liveness maps, though it holds
  // no instruction.
  std::vector<int> nodes = f.pcOrder;
  nodes.push_back(exit);
  ++counts.functions;

  // Successors lie in the function or are the exit; predecessors are their inverse.
  std::vector<std::pair<int, int>> forward, backward;
  for (int n : nodes) {
    ASSERT_TRUE(f.successors.contains(n)) << n;
    ASSERT_TRUE(f.preds.contains(n)) << n;
    for (int s : f.successors.get(n)) {
      ASSERT_TRUE(s == exit || f.instructions.contains(s)) << n << " -> " << s;
      forward.push_back({n, s});
    }
    for (int q : f.preds.get(n)) backward.push_back({q, n});
  }
  // Sorting makes the order of edges irrelevant but keeps duplicates, so an edge listed twice
  // among the successors must also appear twice among the predecessors.
  std::sort(forward.begin(), forward.end());
  std::sort(backward.begin(), backward.end());
  EXPECT_TRUE(f.successors.get(exit).empty());
  EXPECT_EQ(forward, backward);
  // The loop above proved that every node has an entry; equal sizes then rule out extra keys.
  EXPECT_EQ(f.successors.size(), nodes.size());
  EXPECT_EQ(f.preds.size(), nodes.size());

  // Liveness is a fixed point of its equations.
  for (int n : nodes) {
    RegMask out;
    for (int s : f.successors.get(n)) {
      RegMask in = f.liveIn.get(s);
      // A kill belongs to one edge, not to the node. If one successor needs {0,2} and its edge
      // kills {2}, it contributes {0}, yet register 2 stays live out when another successor needs
      // it.
      if (auto k = f.kills.find(EdgeKey{n, s}); k != f.kills.end()) in = in.andNot(k->second);
      out |= in;
    }
    if (f.liveOut.get(n) != out) ADD_FAILURE() << "liveOut at " << n << ": " << maskText(f.liveOut.get(n));
    // Uses are added after defs are removed, so a register both read and defined stays live in.
    // With uses {2}, defs {2,3} and liveOut {3,5}, the result is {2,5}.
    const RegMask in = f.uses.get(n) | f.liveOut.get(n).andNot(f.defs.get(n));
    if (f.liveIn.get(n) != in) ADD_FAILURE() << "liveIn at " << n << ": " << maskText(f.liveIn.get(n));
    EXPECT_EQ(f.touches.get(n), f.uses.get(n) | f.writes.get(n)) << n;
  }

  // Joins name nodes; the exit joins itself.
  ASSERT_TRUE(f.joins.contains(exit));
  EXPECT_EQ(f.joins.get(exit), exit);
  f.joins.forEach([&](int n, int j) { EXPECT_TRUE(j == exit || f.instructions.contains(j)) << n << " joins " << j; });
  f.backedges.forEach([&](int head, const std::vector<bytecode::Instruction>& jumps) {
    counts.backedges += static_cast<int>(jumps.size());
    // Equality is allowed, since an instruction can jump to itself.
    for (const auto& j : jumps) EXPECT_LE(head, j.pc);
  });
  // An entry may hold no instruction, so only those with a value count as latches.
  f.latches.forEach([&](int, const std::optional<bytecode::Instruction>& l) { counts.latches += l ? 1 : 0; });
  for (int pc : f.pcOrder) {
    const bytecode::Instruction& ins = f.instructions.at(pc);
    if (ins.name.starts_with("FASTCALL") || ins.op == bytecode::op::FASTPCALL) ++counts.fastcalls;
  }
  counts.fastcallImports += static_cast<int>(f.fastcallImports.size());
  for (int pc : f.fastcallImports) EXPECT_EQ(static_cast<int>(f.instructions.at(pc).op), static_cast<int>(bytecode::op::GETIMPORT));

  // Reuse after CLOSEUPVALS, against the plain walk.
  const ReuseReference want = referenceReuse(f, p);
  // Copied into an ordered map for comparison. An empty mask among the facts would show up as a
  // mismatch, because the reference stores none.
  std::map<int, RegMask> got;
  f.reusedAtClose.forEach([&](int pc, const RegMask& m) { got[pc] = m; });
  EXPECT_EQ(got, want.atClose);
  std::vector<int> closePcs;
  RegMask reused;
  for (const auto& [pc, m] : want.atClose) {
    closePcs.push_back(pc);
    reused |= m;
  }
  // The expected list comes from an ordered map, so the facts must give these positions in
  // ascending order and without duplicates.
  EXPECT_EQ(f.reusedClosePCs, closePcs);
  EXPECT_EQ(f.reused, reused);
  // Going through a set means that neither the order nor a repetition of the reused captures is
  // checked.
  std::set<std::pair<int, int>> gotCaptures;
  for (const auto& k : f.reusedCaptures) gotCaptures.insert({k.pc, k.reg});
  EXPECT_EQ(gotCaptures, want.captures);
  counts.reusedCloses += static_cast<int>(want.atClose.size());
  counts.reusedCaptures += static_cast<int>(want.captures.size());

  // The reduced facts of the same instructions agree on what they fill.
  auto light = computeLivenessFacts(bc, roblox, index, f.instructions, f.pcOrder);
  ASSERT_TRUE(light.ok()) << light.error().message;
  EXPECT_TRUE(light->uses == f.uses);
  EXPECT_TRUE(light->defs == f.defs);
  EXPECT_TRUE(light->writes == f.writes);
  EXPECT_TRUE(light->liveIn == f.liveIn);
  EXPECT_TRUE(light->liveOut == f.liveOut);
  // The shared maps must match in full, while the graph and closures stay empty in the reduced
  // facts even though liveness was computed.
  EXPECT_TRUE(light->successors.empty());
  EXPECT_TRUE(light->closures.empty());
}

void sweepFile(const std::filesystem::path& path, bool roblox, FactSweepCounts& counts) {
  const auto bytes = testing::readFile(path);
  auto parsed = bytecode::parseBytecode(std::span<const std::uint8_t>(bytes));
  ASSERT_TRUE(parsed.ok()) << path << ": " << parsed.error().message;
  const FactSource source{*parsed, roblox, nullptr, nullptr};
  for (int i = 0; i < static_cast<int>(parsed->protos.size()); ++i) {
    SCOPED_TRACE(path.filename().string() + " function " + std::to_string(i));
    auto f = computeFacts(source, i);
    ASSERT_TRUE(f.ok()) << f.error().message;
    // A fatal failure inside checkFacts returns only from there, so the remaining functions of the
    // file are still checked. A failure of computeFacts above abandons the file.
    checkFacts(*parsed, roblox, i, *f, counts);
  }
}

TEST(FixtureFacts, EveryFunctionOfEveryFixture) {
  FactSweepCounts counts;
  const auto standard = testing::dataFiles("luau/bytecode", ".luauc");
  ASSERT_EQ(standard.size(), 499u);
  for (const auto& f : standard) sweepFile(f, false, counts);
  for (const auto& f : testing::dataFiles("luau/versions", ".luauc")) sweepFile(f, false, counts);
  for (const auto& f : testing::dataFiles("luau/roblox", ".luauc")) sweepFile(f, true, counts);
  sweepFile(testing::dataPath("luau/extras/large_function.O1g0.std.luauc"), false, counts);
  sweepFile(testing::dataPath("luau/extras/large_function.O1g0.roblox.luauc"), true, counts);
  // These minimums show that the sweep really met the cases it checks; without them, fixtures
  // lacking loops or reused closes would pass unnoticed.
  EXPECT_GT(counts.functions, 2000);
  EXPECT_GT(counts.latches, 100);
  EXPECT_GT(counts.backedges, 100);
  EXPECT_GT(counts.reusedCloses, 0);
  // Compiled builtins load their fallback through GETIMPORT.
  EXPECT_GT(counts.fastcallImports, counts.fastcalls / 2);
}

// A random function over six registers: loads, moves, calls, closures that
// capture by reference, CLOSEUPVALS, tests and jumps anywhere, and returns.
bytecode::Bytecode randomFunction(std::mt19937& rng, int length) {
  // Yields 0 to n - 1, so n must be positive. Every draw advances the shared generator, and adding
  // or moving one changes all the functions generated after it.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<std::uint32_t> code;
  std::vector<int> jumps;  // positions whose D is set once the length is known
  // The length is a minimum: a closure adds two words and may overshoot by one, and the final
  // RETURN adds another, so 10 gives 11 or 12 words.
  while (static_cast<int>(code.size()) < length) {
    switch (pick(9)) {
      case 0: code.push_back(testing::ad(bytecode::op::LOADN, pick(6), 1)); break;
      case 1: code.push_back(testing::abc(bytecode::op::MOVE, pick(6), pick(6))); break;
      case 2: code.push_back(testing::abc(bytecode::op::CALL, pick(6), 1, 1 + pick(2))); break;
      case 3:
        // The CAPTURE must directly follow its closure, and there is exactly one because the child
        // has one upvalue. Its first operand is 0 or 1, which in Luau means capture by value or by
        // reference.
        code.push_back(testing::ad(bytecode::op::NEWCLOSURE, pick(6), 0));
        code.push_back(testing::abc(bytecode::op::CAPTURE, pick(2), pick(6)));
        break;
      case 4: code.push_back(testing::abc(bytecode::op::CLOSEUPVALS, pick(6))); break;
      case 5:
      case 6:
        // Two of the nine cases lead here, so jumps are drawn twice as often as calls. The
        // displacement stays 0 until the final length is known.
        jumps.push_back(static_cast<int>(code.size()));
        code.push_back(testing::ad(pick(2) != 0 ? bytecode::op::JUMPIF : bytecode::op::JUMP, pick(6), 0));
        break;
      case 7: code.push_back(testing::abc(bytecode::op::RETURN, pick(6), 1 + pick(2))); break;
      default: code.push_back(testing::abc(bytecode::op::MOVE, pick(6), pick(6))); break;
    }
  }
  // Keeps the last generated instruction from falling off the end, and gives the target search
  // below a position that is not a CAPTURE.
  code.push_back(testing::abc(bytecode::op::RETURN, 0, 1));
  const int n = static_cast<int>(code.size());
  for (int pc : jumps) {
    // Never into the CAPTURE of a closure: that position is no jump target
    // a compiler makes, though the facts accept it.
    int target = pick(n + 1);
    while (target < n && (code[static_cast<std::size_t>(target)] & 0xFF) == bytecode::op::CAPTURE) target = pick(n + 1);
    // The low half keeps the opcode and A, and the high half takes the signed displacement. A jump
    // at 5 to position 2 stores 2 - 5 - 1 = -4, or 0xFFFC; the 16-bit cast keeps the sign bits
    // from spilling over.
    code[static_cast<std::size_t>(pc)] = (code[static_cast<std::size_t>(pc)] & 0xFFFFu) |
                                         static_cast<std::uint32_t>(static_cast<std::uint16_t>(target - pc - 1)) << 16;
  }
  bytecode::Proto p = testing::proto(std::move(code), 6, 1);
  // Child index 0, used by each NEWCLOSURE above, resolves to proto 1, the second one in the list
  // returned below.
  p.children = {1};
  bytecode::Proto child = testing::proto({testing::abc(bytecode::op::RETURN, 0, 1)});
  child.upvalues = 1;
  return testing::bytecodeOf({p, child});
}

TEST(FixtureFacts, RandomFunctionsAgreeWithPlainWalks) {
  // The seed is fixed because the minimums at the end depend on what the generated functions
  // happen to contain.
  std::mt19937 rng(20261215);
  FactSweepCounts counts;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Lengths cycle from 10 to 69, so short and long functions alternate over the rounds.
    const bytecode::Bytecode bc = randomFunction(rng, 10 + round % 60);
    auto f = computeFacts(testing::sourceOf(bc), 0);
    ASSERT_TRUE(f.ok()) << f.error().message;
    checkFacts(bc, false, 0, *f, counts);
  }
  EXPECT_GT(counts.reusedCloses, 100);
  EXPECT_GT(counts.reusedCaptures, 100);
}

}  // namespace
}  // namespace mordwyn::decompiler::flow

// Scopes of structured bodies, on small functions whose flow facts are
// computed and then, where a case needs an edge the compiler's shapes do not
// give, changed by hand.
#include "decompiler/function/scopes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decompiler/function/function_fixture.h"

namespace mordwyn::decompiler::function {
namespace {

using testing::abc;
using testing::ad;
using testing::regs;
using testing::withChild;
using testing::withFacts;
using testing::World;

TEST(Scope, LiveRegistersOnEntryAndAtExits) {
  // r1 is read where the body [1, 3) begins; r2 is read after it.
  World w(testing::bytecodeOf({testing::proto({ad(bytecode::op::LOADN, 1, 5), abc(bytecode::op::ADD, 1, 1, 1), ad(bytecode::op::LOADN, 2, 6),
                                               abc(bytecode::op::ADD, 3, 1, 2), abc(bytecode::op::RETURN, 3, 2)},
                                              4)}));
  auto f = w.fn();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(scope(*f, 1, 3, {}).regs, flow::RegMask{});  // r1 live on entry, r1 and r2 live after
  EXPECT_EQ(scope(*f, 1, 3, regs({1})).regs, flow::RegMask{});
  EXPECT_EQ(scope(*f, 1, -1, regs({1})).regs, regs({1, 2, 3}));
  EXPECT_EQ(scope(*f, 1, -1, {}).regs, regs({2, 3}));
  EXPECT_EQ(scope(*f, 1, 3, {}).pcs, (flow::PcSet{1, 2}));

  // An edge that assigns the live register itself lets the body declare it.
  auto killing = withFacts(w, [](flow::Facts& fx) { fx.kills[flow::EdgeKey{2, 3}] = regs({1, 2}); });
  EXPECT_EQ(scope(*killing, 1, 3, regs({1})).regs, regs({1, 2}));
  EXPECT_EQ(scope(*killing, 1, 3, {}).regs, regs({2}));

  // Other modes declare nothing; boxed registers are never declared.
  EXPECT_FALSE(scope(*w.fn(expr::EmissionMode::table), 1, -1, {}).regs.has_value());
  EXPECT_FALSE(scope(*w.fn(expr::EmissionMode::dispatch), 1, -1, {}).regs.has_value());
  EXPECT_EQ(scope(*w.fn(expr::EmissionMode::normal, regs({2})), 1, -1, {}).regs, regs({3}));
}

// r1 is captured by reference, closed and written again, inside [0, 7).
std::vector<std::uint32_t> closedAndReused(std::uint32_t first) {
  return {first,
          ad(bytecode::op::LOADN, 1, 1),
          ad(bytecode::op::NEWCLOSURE, 2, 0),
          abc(bytecode::op::CAPTURE, 1, 1),
          abc(bytecode::op::CLOSEUPVALS, 1),
          ad(bytecode::op::LOADN, 1, 2),
          abc(bytecode::op::RETURN, 1, 2)};
}

TEST(Scope, ClosedAndReusedRegisters) {
  struct Case {
    const char* name;
    std::uint32_t first;
    bool innerLoop;
    bool declared;
  };
  const Case cases[] = {
      // The lifetime of the captured r1 cannot be got past: one local for two.
      {"straight", ad(bytecode::op::LOADN, 3, 0), false, false},
      // A branch past the captured lifetime: its local belongs to a nested block.
      {"bypassed", ad(bytecode::op::JUMPIFNOT, 0, 4), false, true},
      // A loop of the body around the lifetime: the local of the loop's body.
      {"inside an inner loop", ad(bytecode::op::LOADN, 3, 0), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(withChild(closedAndReused(c.first), 4, 1));
    auto f = withFacts(w, [&](flow::Facts& fx) {
      if (!c.innerLoop) return;
      bytecode::Instruction back;
      back.pc = 5;
      fx.backedges.set(1, {back});
    });
    ASSERT_TRUE(f->flowFacts().reusedAtClose.get(4).has(1));
    const ScopeResult s = scope(*f, 0, 7, {});
    EXPECT_EQ(s.regs->has(1), c.declared);
    EXPECT_EQ(isNestedClosedLifetime(*f, 0, s.pcs, 4, 5, 1), c.declared);
    // Seen from the closure, the scope closes r1 and uses it again.
    EXPECT_TRUE(isClosedAndReusedInScope(*f, s.pcs, 0, 2, 1));
    EXPECT_FALSE(isClosedAndReusedInScope(*f, s.pcs, 0, 5, 1));
  }
}

TEST(Scope, ReachStopsAndBounds) {
  World w(testing::bytecodeOf({testing::proto(
      {ad(bytecode::op::JUMPIFNOT, 0, 1), ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::LOADN, 1, 2), abc(bytecode::op::RETURN, 1, 2)}, 3, 1)}));
  auto f = w.fn();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(reachable(*f, 0, 0, 3), (flow::PcSet{0, 1, 2}));
  EXPECT_EQ(reachable(*f, 0, 0, -1), (flow::PcSet{0, 1, 2, 3, 4}));
  EXPECT_EQ(reachable(*f, 1, 2, -1), flow::PcSet{});
  EXPECT_EQ(reach(*f, 0, nullptr, 1), (flow::PcSet{0, 2, 3, 4}));
  const flow::PcSet within{0, 1};
  EXPECT_EQ(reach(*f, 0, &within, -1), (flow::PcSet{0, 1}));
  EXPECT_EQ(reach(*f, 2, &within, -1), flow::PcSet{});
  EXPECT_EQ(reach(*f, 0, nullptr, 0), flow::PcSet{});
}

}  // namespace
}  // namespace mordwyn::decompiler::function

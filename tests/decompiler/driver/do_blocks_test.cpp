// Do blocks: where the walker wraps a stretch whose captured locals a
// CLOSEUPVALS closes before their registers are used again.
#include "decompiler/driver/do_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decompiler/driver/emission_driver.h"
#include "decompiler/driver/region_walker.h"
#include "decompiler/function/function_fixture.h"

namespace mordwyn::decompiler::driver {
namespace {

using testing::abc;
using testing::ad;
using testing::regs;
using testing::withChild;
using testing::withFacts;
using testing::World;

bool hasLine(const text::Lines& lines, const std::string& wanted) {
  for (const std::string& l : lines)
    if (l == wanted) return true;
  return false;
}

// r1 is captured by reference, closed at 4 and written again at 5.
std::vector<std::uint32_t> doBlockCode() {
  return {ad(bytecode::op::LOADN, 3, 0),   ad(bytecode::op::LOADN, 1, 1),  ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::CAPTURE, 1, 1),
          abc(bytecode::op::CLOSEUPVALS, 1), ad(bytecode::op::LOADN, 1, 2), abc(bytecode::op::RETURN, 0, 1)};
}

TEST(DoBlock, StartsWhereTheClosedLifetimeStarts) {
  World w(withChild(doBlockCode()));
  auto f = w.fn();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(findDoBlock(*f, 1, 0, 7, nullptr), 5);
  EXPECT_EQ(findDoBlock(*f, 0, 0, 7, nullptr), std::nullopt);
  EXPECT_EQ(findDoBlock(*f, 2, 0, 7, nullptr), std::nullopt);
  // The same block asked from the start of a region it would fill.
  EXPECT_EQ(findDoBlock(*f, 1, 1, 5, nullptr), std::nullopt);
  EXPECT_EQ(findDoBlock(*f, 1, 1, 7, nullptr), 5);
  // A region that ends inside the close, and the other modes: none.
  EXPECT_EQ(findDoBlock(*f, 1, 0, 4, nullptr), std::nullopt);
  EXPECT_EQ(findDoBlock(*w.fn(expr::EmissionMode::table), 1, 0, 7, nullptr), std::nullopt);
  EXPECT_EQ(findDoBlock(*w.fn(expr::EmissionMode::normal, regs({1})), 1, 0, 7, nullptr), std::nullopt);

  // A register that an open scope declares is that scope's.
  auto scoped = w.fn();
  const function::Function::ScopeGuard open(*scoped, function::ScopeEntry{flow::PcSet{0, 1, 2, 3, 4, 5, 6}, 0, regs({1})});
  EXPECT_EQ(findDoBlock(*scoped, 1, 0, 7, nullptr), std::nullopt);
}

TEST(DoBlock, OnlySingleEntryStretchesThatLeaveToTheirEnd) {
  struct Case {
    const char* name;
    bool jumpIn;
    bool jumpOut;
    bool inLoop;
    bool found;
  };
  const Case cases[] = {
      {"entered from outside", true, false, false, false},
      {"leaves to another position", false, true, false, false},
      {"leaves to the enclosing loop's exit", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(withChild(doBlockCode()));
    auto f = withFacts(w, [&](flow::Facts& fx) {
      if (c.jumpIn) fx.preds.slot(3).push_back(6);
      if (c.jumpOut) fx.successors.slot(4).push_back(6);
    });
    structure::LoopInfo loop;
    loop.kind = structure::LoopKind::whileLoop;
    loop.exit = 6;
    EXPECT_EQ(findDoBlock(*f, 1, 0, 7, c.inLoop ? &loop : nullptr).has_value(), c.found);
  }
}

TEST(DoBlock, WalkerWrapsTheStretch) {
  World w(withChild(doBlockCode()));
  emissionDriver(w.e);
  auto f = w.fn(expr::EmissionMode::normal, {}, 0, true);
  ASSERT_NE(f, nullptr);
  Result<text::Lines> lines = emitWhole(*f);
  ASSERT_TRUE(lines.ok()) << lines.error().message;
  EXPECT_TRUE(hasLine(*lines, "do")) << ::testing::PrintToString(*lines);
  EXPECT_TRUE(hasLine(*lines, "    local r1 = 1")) << ::testing::PrintToString(*lines);
  EXPECT_TRUE(hasLine(*lines, "end"));
  // The capture is covered by the block's scope: nothing to box.
  EXPECT_TRUE(f->ledger().isCovered(flow::CoveredKey{2, 1}));
  EXPECT_TRUE(f->uncovered().isZero());
}

}  // namespace
}  // namespace mordwyn::decompiler::driver

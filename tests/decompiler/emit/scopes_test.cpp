// Scopes of structured bodies and do blocks, on small functions whose flow
// facts are computed and then, where a case needs an edge the compiler's
// shapes do not give, changed by hand.
#include "decompiler/emit/scoped_bodies.h"
#include "decompiler/emit/scopes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "decompiler/emit/do_blocks.h"
#include "decompiler/emit/emission_driver.h"
#include "decompiler/emit/emitter_facts.h"
#include "decompiler/emit/region_walker.h"
#include "decompiler/emit/function_fixture.h"

namespace mordwyn::decompiler {
namespace {

using testing::abc;
using testing::ad;
using testing::regs;
using testing::World;

// A function over a copy of prototype 0's facts that a case changes first.
std::unique_ptr<Function> withFacts(World& w, const std::function<void(facts&)>& change) {
  auto copy = std::make_shared<facts>(*getFacts(w.e, 0).value());
  change(*copy);
  return std::make_unique<Function>(w.e, 0, std::move(copy), false, 0, std::vector<upvalueBinding>{},
                                    emissionMode::normal, regMask{});
}

Proto childWithUpvalue() {
  Proto child = testing::proto({abc(op::GETUPVAL, 0, 0), abc(op::RETURN, 0, 2)}, 1);
  child.Upvalues = 1;
  return child;
}

Bytecode withChild(std::vector<std::uint32_t> code, int stack = 4, int params = 0) {
  Proto main = testing::proto(std::move(code), stack, params);
  main.Children = {1};
  return testing::bytecodeOf({main, childWithUpvalue()});
}

bool hasLine(const Lines& lines, const std::string& wanted) {
  for (const std::string& l : lines)
    if (l == wanted) return true;
  return false;
}

TEST(Scope, LiveRegistersOnEntryAndAtExits) {
  // r1 is read where the body [1, 3) begins; r2 is read after it.
  World w(testing::bytecodeOf({testing::proto({ad(op::LOADN, 1, 5), abc(op::ADD, 1, 1, 1), ad(op::LOADN, 2, 6),
                                               abc(op::ADD, 3, 1, 2), abc(op::RETURN, 3, 2)},
                                              4)}));
  auto f = w.fn();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(scope(*f, 1, 3, {}).regs, regMask{});  // r1 live on entry, r1 and r2 live after
  EXPECT_EQ(scope(*f, 1, 3, regs({1})).regs, regMask{});
  EXPECT_EQ(scope(*f, 1, -1, regs({1})).regs, regs({1, 2, 3}));
  EXPECT_EQ(scope(*f, 1, -1, {}).regs, regs({2, 3}));
  EXPECT_EQ(scope(*f, 1, 3, {}).pcs, (pcSet{1, 2}));

  // An edge that assigns the live register itself lets the body declare it.
  auto killing = withFacts(w, [](facts& fx) { fx.kills[edgeKey{2, 3}] = regs({1, 2}); });
  EXPECT_EQ(scope(*killing, 1, 3, regs({1})).regs, regs({1, 2}));
  EXPECT_EQ(scope(*killing, 1, 3, {}).regs, regs({2}));

  // Other modes declare nothing; boxed registers are never declared.
  EXPECT_FALSE(scope(*w.fn(emissionMode::table), 1, -1, {}).regs.has_value());
  EXPECT_FALSE(scope(*w.fn(emissionMode::dispatch), 1, -1, {}).regs.has_value());
  EXPECT_EQ(scope(*w.fn(emissionMode::normal, regs({2})), 1, -1, {}).regs, regs({3}));
}

TEST(Scope, BodyDeclarationsExtraExcludedAndPrologue) {
  // r1 is live where [1, 4) begins and is stored there (it is read twice).
  World w(testing::bytecodeOf({testing::proto(
      {ad(op::LOADN, 1, 5), abc(op::ADD, 1, 1, 1), abc(op::ADD, 2, 1, 1), abc(op::RETURN, 2, 2)}, 4)}));
  struct Case {
    const char* name;
    regMask extra;
    std::unordered_set<std::string> excluded;
    Lines prologue;
    bool declared;
    bool declaresLocal;
  };
  const Case cases[] = {
      {"live on entry: not declared", {}, {}, {}, false, false},
      {"passed as extra: declared", regs({1}), {}, {}, true, true},
      {"extra but excluded by name", regs({1}), {"r1"}, {}, false, false},
      {"only the prologue declares", {}, {}, {"local r9 = r5"}, false, false},
      {"a prologue and a declaration", regs({1}), {}, {"local r9 = r5"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = w.fn();
    ASSERT_NE(f, nullptr);
    Result<regionResult> r = body(*f, 1, 4, nullptr, -1, bodyScope{c.extra, c.excluded, c.prologue});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_TRUE(f->scopes().empty());
    bool declared = false;
    for (const std::string& l : r->lines) declared = declared || l.starts_with("local r1");
    EXPECT_EQ(declared, c.declared) << ::testing::PrintToString(r->lines);
    EXPECT_EQ(r->declaresLocal, c.declaresLocal);
    if (!c.prologue.empty()) {
      EXPECT_EQ(r->lines.front(), c.prologue.front());
    }
  }
}

TEST(Scope, PrologueBeforeAParenthesisedStatement) {
  // ("x"):upper() right after a prologue assignment would call its value.
  Proto p = testing::proto({ad(op::LOADK, 1, 0), abc(op::NAMECALL, 1, 1, 0), 1, abc(op::CALL, 1, 2, 1),
                            abc(op::RETURN, 0, 1)},
                           4);
  p.Constants = {StringConstant{"x"}, StringConstant{"upper"}};
  World w(testing::bytecodeOf({p}));
  auto f = w.fn();
  ASSERT_NE(f, nullptr);
  Result<regionResult> r = body(*f, 0, 4, nullptr, -1, bodyScope{{}, {}, {"x = r5"}});
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_GE(r->lines.size(), 2u);
  EXPECT_EQ(r->lines[0], "x = r5");
  EXPECT_FALSE(r->lines[1].starts_with("(")) << r->lines[1];
}

TEST(Scope, ErrorsPopTheScope) {
  // The body's walk meets a CAPTURE on its own.
  World w(withChild({ad(op::LOADN, 1, 1), ad(op::NEWCLOSURE, 2, 0), abc(op::CAPTURE, 0, 1), abc(op::RETURN, 0, 1)}));
  auto f = w.fn();
  ASSERT_NE(f, nullptr);
  Result<regionResult> r = body(*f, 2, 4, nullptr, -1, {});
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(f->scopes().empty());
}

// r1 is captured by reference, closed and written again, inside [0, 7).
std::vector<std::uint32_t> closedAndReused(std::uint32_t first) {
  return {first,
          ad(op::LOADN, 1, 1),
          ad(op::NEWCLOSURE, 2, 0),
          abc(op::CAPTURE, 1, 1),
          abc(op::CLOSEUPVALS, 1),
          ad(op::LOADN, 1, 2),
          abc(op::RETURN, 1, 2)};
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
      {"straight", ad(op::LOADN, 3, 0), false, false},
      // A branch past the captured lifetime: its local belongs to a nested block.
      {"bypassed", ad(op::JUMPIFNOT, 0, 4), false, true},
      // A loop of the body around the lifetime: the local of the loop's body.
      {"inside an inner loop", ad(op::LOADN, 3, 0), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(withChild(closedAndReused(c.first), 4, 1));
    auto f = withFacts(w, [&](facts& fx) {
      if (!c.innerLoop) return;
      Instruction back;
      back.PC = 5;
      fx.backedges.set(1, {back});
    });
    ASSERT_TRUE(f->fx().reusedAtClose.get(4).has(1));
    const scopeResult s = scope(*f, 0, 7, {});
    EXPECT_EQ(s.regs->has(1), c.declared);
    EXPECT_EQ(isNestedClosedLifetime(*f, 0, s.pcs, 4, 5, 1), c.declared);
    // Seen from the closure, the scope closes r1 and uses it again.
    EXPECT_TRUE(isClosedAndReusedInScope(*f, s.pcs, 0, 2, 1));
    EXPECT_FALSE(isClosedAndReusedInScope(*f, s.pcs, 0, 5, 1));
  }
}

TEST(Scope, ReachStopsAndBounds) {
  World w(testing::bytecodeOf({testing::proto(
      {ad(op::JUMPIFNOT, 0, 1), ad(op::LOADN, 1, 1), ad(op::LOADN, 1, 2), abc(op::RETURN, 1, 2)}, 3, 1)}));
  auto f = w.fn();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(reachable(*f, 0, 0, 3), (pcSet{0, 1, 2}));
  EXPECT_EQ(reachable(*f, 0, 0, -1), (pcSet{0, 1, 2, 3, 4}));
  EXPECT_EQ(reachable(*f, 1, 2, -1), pcSet{});
  EXPECT_EQ(reach(*f, 0, nullptr, 1), (pcSet{0, 2, 3, 4}));
  const pcSet within{0, 1};
  EXPECT_EQ(reach(*f, 0, &within, -1), (pcSet{0, 1}));
  EXPECT_EQ(reach(*f, 2, &within, -1), pcSet{});
  EXPECT_EQ(reach(*f, 0, nullptr, 0), pcSet{});
}

// r1 is captured by reference, closed at 4 and written again at 5.
std::vector<std::uint32_t> doBlockCode() {
  return {ad(op::LOADN, 3, 0),   ad(op::LOADN, 1, 1),  ad(op::NEWCLOSURE, 0, 0), abc(op::CAPTURE, 1, 1),
          abc(op::CLOSEUPVALS, 1), ad(op::LOADN, 1, 2), abc(op::RETURN, 0, 1)};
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
  EXPECT_EQ(findDoBlock(*w.fn(emissionMode::table), 1, 0, 7, nullptr), std::nullopt);
  EXPECT_EQ(findDoBlock(*w.fn(emissionMode::normal, regs({1})), 1, 0, 7, nullptr), std::nullopt);

  // A register that an open scope declares is that scope's.
  auto scoped = w.fn();
  const Function::scopeGuard open(*scoped, scopeEntry{pcSet{0, 1, 2, 3, 4, 5, 6}, 0, regs({1})});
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
    auto f = withFacts(w, [&](facts& fx) {
      if (c.jumpIn) fx.preds.slot(3).push_back(6);
      if (c.jumpOut) fx.successors.slot(4).push_back(6);
    });
    loopInfo loop;
    loop.kind = loopKind::whileLoop;
    loop.exit = 6;
    EXPECT_EQ(findDoBlock(*f, 1, 0, 7, c.inLoop ? &loop : nullptr).has_value(), c.found);
  }
}

TEST(DoBlock, WalkerWrapsTheStretch) {
  World w(withChild(doBlockCode()));
  w.e.useDriver(emissionDriver());
  auto f = w.fn(emissionMode::normal, {}, 0, true);
  ASSERT_NE(f, nullptr);
  Result<Lines> lines = emitWhole(*f);
  ASSERT_TRUE(lines.ok()) << lines.error().message;
  EXPECT_TRUE(hasLine(*lines, "do")) << ::testing::PrintToString(*lines);
  EXPECT_TRUE(hasLine(*lines, "    local r1 = 1")) << ::testing::PrintToString(*lines);
  EXPECT_TRUE(hasLine(*lines, "end"));
  // The capture is covered by the block's scope: nothing to box.
  EXPECT_TRUE(f->ledger().isCovered(coveredKey{2, 1}));
  EXPECT_TRUE(f->uncovered().isZero());
}

}  // namespace
}  // namespace mordwyn::decompiler

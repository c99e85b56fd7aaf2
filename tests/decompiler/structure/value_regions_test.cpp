// Value regions through the real function state: and/or, comparisons and
// if-expressions of compiled programs at every optimisation level, the
// rollback of a refused attempt, and the walk budget that nested tests
// share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "decompiler/driver/decompile_entry.h"
#include "decompiler/driver/emission_driver.h"
#include "decompiler/function/function_fixture.h"
#include "support/luau_tools.h"
#include "decompiler/structure/value_region.h"
#include "support/text_lines.h"

namespace mordwyn::decompiler::structure {
namespace {

using testing::containsInOrder;
using testing::splitLines;

namespace fs = std::filesystem;
using testing::abc;
using testing::ad;
using testing::World;

struct CompiledCase {
  const char* name;
  const char* source;
  std::vector<std::string> lines;  // must appear in this order, as whole lines
  const char* debug = "-g0";
  std::vector<const char*> levels = {"-O0", "-O1", "-O2"};
};

TEST(ValueRegions, CompiledPrograms) {
  if (!testing::luauToolsPresent()) GTEST_SKIP() << "no Luau tools at ../shared/tools/luau/bin: nothing to compile";
  const std::vector<CompiledCase> cases = {
      {"a and b or c", "local function f(a, b, c)\n  local x = a and b or c\n  print(x)\nend\nf(1, 2, 3)\n",
       {"    print(r0 and r1 or r2)"}},
      {"a comparison or a value", "local function f(a, b, c)\n  local y = (a < b) or c\n  print(y)\nend\nf(1, 2, 3)\n",
       {"    local r3 = r0 < r1 or r2", "    print(r3)"}},
      {"a comparison as a value", "local function f(a, b)\n  local y = a == b\n  print(y)\nend\nf(1, 2)\n",
       {"    local bool0 = r0 == r1"}},
      {"an if-expression",
       "local function f(n)\n  local s = if n > 0 then \"up\" else \"down\"\n  print(s)\nend\nf(1)\n",
       {"    local str0 = if r0 > 0 then \"up\" else \"down\""}},
      {"nested if-expressions",
       "local function f(n)\n  local s = if n > 0 then (if n > 9 then \"big\" else \"small\") else \"low\"\n"
       "  print(s)\nend\nf(1)\n",
       {"    local str0 = if r0 > 0 then (if r0 > 9 then \"big\" else \"small\") else \"low\""}},
      {"an elseif chain of values",
       "local function f(n)\n  local s = if n > 0 then \"up\" elseif n < 0 then \"down\" else \"zero\"\n"
       "  print(s)\nend\nf(1)\n",
       {"    local str0 = if r0 > 0 then \"up\" elseif r0 < 0 then \"down\" else \"zero\""}},
      {"a call result tested in place",
       "local function f(g, h)\n  local x = g() and 1 or 2\n  local y = h(x) or g()\n  print(x, y)\nend\n"
       "f(function() return nil end, print)\n",
       {"    local r3 = r1(num0) or r0()", "    print(num0, r3)"}},
      {"a parameter defaulted in place", "local function f(x)\n  x = x or 5\n  print(x)\nend\nf(nil)\n",
       {"    print(r0 or 5)"}},
      {"a call whose name begins with function is no function literal",
       "local function functionsGet(y)\n  return nil\nend\nlocal function own(x, y)\n"
       "  x = if x then functionsGet(y) else 5\n  print(x)\nend\nown(1, 2)\n",
       {"    r2 = not r2 and 5 or functionsGet(r3)"}, "-g1", {"-O0", "-O1"}},
  };
  const fs::path scratch = fs::temp_directory_path() / ("mordwyn-values-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  for (const CompiledCase& c : cases) {
    for (const char* level : c.levels) {
      const testing::ToolRun compiled = testing::runLuauTool(
          "luau-compile", std::string("--binary ") + c.debug + " " + level, c.source, scratch);
      ASSERT_EQ(compiled.status, 0) << c.name << ": " << compiled.output;
      const std::vector<std::uint8_t> bytes(compiled.output.begin(), compiled.output.end());
      driver::clearCache();
      driver::DispatchProbe probe;
      Result<std::string> text =
          driver::decompileProbingDispatch(request::makeDecompileRequest(bytes, {.typeSystem = "none"}).value(), probe);
      ASSERT_TRUE(text.ok()) << c.name << " " << level << ": " << text.error().message;
      EXPECT_EQ(probe.dispatched, 0) << c.name << " " << level << ":\n" << text.value();
      EXPECT_TRUE(containsInOrder(splitLines(text.value()), c.lines)) << c.name << " " << level << ":\n"
                                                                       << text.value();
    }
  }
  fs::remove_all(scratch);
}

using Code = std::vector<std::uint32_t>;

// k comparison tests of r0 < r1 from position s, each jumping over the next
// one, so that the paths through them multiply like Fibonacci numbers; the
// last two reach r3 = true and r3 = false. Nested attempts inside the chain
// are never candidates (each later test is also entered from before it).
// The paths of k tests take 2, 4, 8, 14, 24, 40, 66 ... walks.
void appendChain(Code& code, int k) {
  for (int i = 0; i < k; ++i) {
    code.push_back(ad(bytecode::op::JUMPIFNOTLT, 0, i == k - 1 ? 2 : 3));
    code.push_back(1);
  }
  code.push_back(abc(bytecode::op::LOADB, 3, 1, 1));
  code.push_back(abc(bytecode::op::LOADB, 3, 0));
}

struct Attempt {
  World w;
  std::unique_ptr<function::Function> fn;

  // The value regions walk their paths through the driver.
  explicit Attempt(Code code) : w(world(std::move(code))), fn(w.fn()) { driver::emissionDriver(w.e); }

  static World world(Code code) {
    bytecode::Proto p = testing::proto(code, 8, 3);
    p.lineInfo.assign(code.size(), 1);
    return World(std::vector<bytecode::Proto>{std::move(p)});
  }

  Result<std::optional<int>> at(expr::Block& b, int pc) {
    const int end = static_cast<int>(fn->proto().code.size());
    return valueRegion(*fn, b, end, *fn->flowFacts().instructions.get(pc));
  }
};

TEST(ValueRegions, WalkBudget) {
  for (const auto& [k, matched] : std::vector<std::pair<int, bool>>{{6, true}, {7, false}}) {
    Code code;
    appendChain(code, k);
    code.push_back(abc(bytecode::op::RETURN, 3, 2));
    Attempt a(code);
    ASSERT_NE(a.fn, nullptr);
    expr::Block b = expr::newBlock(*a.fn, 0, static_cast<int>(code.size()));
    Result<std::optional<int>> got = a.at(b, 0);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got->has_value(), matched) << k << " tests";
    EXPECT_EQ(b.hasPending(3), matched) << k << " tests";
  }
}

// if r2 then <chain A> else <chain B>, where each chain is a value region
// of its own that a path of the outer test tries as a nested attempt. The
// nested walks count against the outer attempt's budget: two chains of 40
// walks are too many, one chain with a plain value on the other side is not.
TEST(ValueRegions, NestedAttemptsShareTheBudget) {
  for (const auto& [both, matched] : std::vector<std::pair<bool, bool>>{{false, true}, {true, false}}) {
    const int k = 6;
    Code code{0};  // the outer test, patched below
    appendChain(code, k);
    const int x = static_cast<int>(code.size());
    code.push_back(0);  // the jump from chain A to the join, patched below
    const int otherStart = static_cast<int>(code.size());
    if (both) {
      appendChain(code, k);
    } else {
      code.push_back(abc(bytecode::op::LOADB, 3, 1));
    }
    const int join = static_cast<int>(code.size());
    code.push_back(abc(bytecode::op::RETURN, 3, 2));
    code[0] = ad(bytecode::op::JUMPIFNOT, 2, otherStart - 1);
    code[static_cast<std::size_t>(x)] = ad(bytecode::op::JUMP, 0, join - x - 1);

    Attempt a(code);
    ASSERT_NE(a.fn, nullptr);
    expr::Block b = expr::newBlock(*a.fn, 0, static_cast<int>(code.size()));
    Result<std::optional<int>> got = a.at(b, 0);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got->has_value(), matched) << (both ? "two chains" : "one chain");
    if (matched) {
      EXPECT_EQ(**got, join);
    }
  }
}

// r2 = b + b is pending before the test and read inside the region, so the
// attempt writes it out first; the fall path then leaves a discarded index
// (a statement and one more extra local), which refuses the region.
// Everything the attempt touched is put back.
TEST(ValueRegions, RefusalRollsBack) {
  const Code code = {abc(bytecode::op::ADD, 2, 1, 1), ad(bytecode::op::JUMPIFNOT, 0, 4), abc(bytecode::op::MOVE, 3, 2), abc(bytecode::op::NOP, 0),
                     abc(bytecode::op::GETTABLE, 4, 1, 1), ad(bytecode::op::JUMP, 0, 1), abc(bytecode::op::MOVE, 3, 1), abc(bytecode::op::RETURN, 3, 2)};
  for (const bool refused : {true, false}) {
    Code c = code;
    if (!refused) {
      c[3] = abc(bytecode::op::NOP, 0);
      c[4] = abc(bytecode::op::NOP, 0);
    }
    Attempt a(c);
    ASSERT_NE(a.fn, nullptr);
    function::Function& fn = *a.fn;
    expr::Block b = expr::newBlock(fn, 0, static_cast<int>(c.size()));
    b.emitRaw("print(1)");
    ASSERT_TRUE(fn.translate(b, *fn.flowFacts().instructions.get(0)).ok());
    ASSERT_TRUE(b.hasPending(2));
    fn.helper("list");
    fn.ledger().hoist("h", text::Lines{"local function h()", "end"});
    fn.addClosureHint({"r5", "h", false, true});
    fn.addSnapshot();

    const text::Lines lines = b.lines();
    const int lastLine = b.lastLine();
    std::map<int, std::string> pending;
    for (int r : b.pendingRegisters()) pending.emplace(r, b.pendingAt(r)->text.str());
    const expr::FunctionLedger& ledger = fn.ledger();
    const std::vector<std::string> helpers = ledger.helpers();
    const std::vector<text::ClosureDebugHint> hints = ledger.closureHints();

    Result<std::optional<int>> got = a.at(b, 1);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got->has_value(), !refused);
    if (!refused) {
      // The match keeps the write of r2 and defines the target.
      EXPECT_GT(b.lines().size(), lines.size());
      EXPECT_FALSE(b.hasPending(2));
      ASSERT_TRUE(b.hasPending(3));
      continue;
    }
    EXPECT_EQ(b.lines(), lines);
    EXPECT_EQ(b.lastLine(), lastLine);
    std::map<int, std::string> after;
    for (int r : b.pendingRegisters()) after.emplace(r, b.pendingAt(r)->text.str());
    EXPECT_EQ(after, pending);
    EXPECT_EQ(ledger.helpers(), helpers);
    EXPECT_EQ(ledger.hoistedCount(), 1u);
    EXPECT_TRUE(ledger.isHoisted("h"));
    EXPECT_EQ(ledger.snapshots(), 1);
    EXPECT_EQ(ledger.closureHints(), hints);
  }
}

// Before the speculation the walker's block writes out the pending values
// the region reads (r5) or whose registers it overwrites (r7 reads the
// target r3); the test's own operand, dead after it, folds into the leaf
// (r2), and an unrelated later value stays pending (r6).
TEST(ValueRegions, PendingValuesBeforeTheTest) {
  const Code code = {abc(bytecode::op::ADD, 5, 1, 1), abc(bytecode::op::ADD, 7, 3, 3), abc(bytecode::op::ADD, 6, 0, 0), abc(bytecode::op::NOT, 2, 1),
                     ad(bytecode::op::JUMPIFNOT, 2, 2),  abc(bytecode::op::MOVE, 3, 5),   ad(bytecode::op::JUMP, 0, 1),     ad(bytecode::op::LOADN, 3, 1),
                     abc(bytecode::op::ADD, 4, 3, 6),    abc(bytecode::op::ADD, 4, 4, 7), abc(bytecode::op::RETURN, 4, 2)};
  World w(std::vector<bytecode::Proto>{testing::proto(code, 8, 4)});
  driver::emissionDriver(w.e);
  std::unique_ptr<function::Function> fn = w.fn();
  ASSERT_NE(fn, nullptr);
  expr::Block b = expr::newBlock(*fn, 0, static_cast<int>(code.size()));
  for (int pc = 0; pc < 4; ++pc) ASSERT_TRUE(fn->translate(b, *fn->flowFacts().instructions.get(pc)).ok());
  ASSERT_EQ(b.pendingRegisters().size(), 4u);
  Result<std::optional<int>> got = valueRegion(*fn, b, static_cast<int>(code.size()), *fn->flowFacts().instructions.get(4));
  ASSERT_TRUE(got.ok()) << got.error().message;
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(**got, 8);
  EXPECT_EQ(b.lines().size(), 2u) << ::testing::PrintToString(b.lines());
  EXPECT_FALSE(b.hasPending(5));
  EXPECT_FALSE(b.hasPending(7));
  EXPECT_FALSE(b.hasPending(2));
  EXPECT_TRUE(b.hasPending(6));
  ASSERT_TRUE(b.hasPending(3));
  EXPECT_EQ((*b.pendingAt(3)).text.str(), "if not r1 then r5 else 1");
}

}  // namespace
}  // namespace mordwyn::decompiler::structure

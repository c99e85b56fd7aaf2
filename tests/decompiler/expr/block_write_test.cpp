// The statement block's write side: definitions, assignments, flushing and
// the statements it writes.

#include <gtest/gtest.h>

#include "decompiler/expr/block.h"
#include "expr_test_values.h"
#include "fake_function.h"

namespace mordwyn::decompiler::expr {
namespace {

using exprtest::call;
using exprtest::FakeFunction;
using exprtest::lit;
using testing::abc;
using testing::ad;

// 0 r0 = 1; 1 r1 = <defined>; 2 r2 = r0; 3 return r2 — r1 is never read.
FakeFunction deadR1(std::vector<std::int64_t> lines = {}) {
  // The MOVE at 1 only marks word 1 as a write of r1. The value under test comes from the define
  // call, so the text expected later need not match this opcode.
  return FakeFunction({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::MOVE, 2, 0), abc(bytecode::op::RETURN, 2, 2)}, 8, 0,
                      std::move(lines));
}

// Builds a value that has an effect at pc but is not a call, so it cannot stand alone as a
// statement. That is what forces the `local _ =` form when nobody reads it.
Value effectful(std::string text, int pc) {
  Value v = newValue(std::move(text), kPrecName);
  v.effects = {pc};
  return v;
}

TEST(BlockDefine, ValuesNobodyReads) {
  struct Case {
    std::string name;
    Value v;
    bool lines;
    // Passed to leaveRoom before the block exists. With 50 the unread field read goes into a new
    // `local _`; with 0 no local is declared and r1 takes the value.
    int room;
    text::Lines expected;
    // Expected growth of the ledger's snapshot count. It is 1 just for the row that declares a
    // local, and 0 where the value is dropped, called or assigned to r1.
    int snapshots;
  } cases[] = {
      {"a call becomes the call statement", call("f()", 1), false, 50, {"f()"}, 0},
      {"a call with a suggested name is assigned", call("game:GetService(\"Players\")", 1), true, 50,
       {"r1 = game:GetService(\"Players\")"}, 0},
      {"an effect-free value is dropped", lit("5"), false, 50, {}, 0},
      {"a field read with effects is discarded", effectful("t.x", 1), false, 50, {"local _ = t.x"}, 1},
      {"without room it is assigned", effectful("t.x", 1), false, 0, {"r1 = t.x"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFunction fn = deadR1(c.lines ? std::vector<std::int64_t>{1, 1, 1, 1} : std::vector<std::int64_t>{});
    fn.leaveRoom(c.room);
    // Read after leaveRoom, so the difference checked at the end covers the block's work and not
    // the setup.
    const int before = fn.ledger().snapshots();
    Block b = newBlock(fn, 0, 4);
    ASSERT_TRUE(b.define(1, c.v, 1).ok());
    EXPECT_EQ(b.lines(), c.expected);
    // No flush is called here: define itself settles a value whose register is dead, and leaves
    // nothing pending.
    EXPECT_TRUE(b.pendingRegisters().empty());
    EXPECT_EQ(fn.ledger().snapshots() - before, c.snapshots);
  }
}

TEST(BlockDefine, AnOverwrittenPendingCallIsWrittenFirst) {
  // 0 r0 = 1; 1 r1 = f(); 2 r1 = r0; 3 return r1 — r1 held live at 1 as by another path.
  FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::RETURN, 1, 2)});
  // The slot is the word and the added number is the register. Word 2 overwrites r1 unread, so
  // without this bit r1 would be dead after word 1 and define would write f() at once, leaving
  // nothing pending to overwrite.
  fn.f.liveOut.slot(1).add(1);
  Block b = newBlock(fn, 0, 4);
  ASSERT_TRUE(b.define(1, call("f()", 1), 1).ok());
  ASSERT_EQ((b.hasPending(1) ? 1u : 0u), 1u);
  ASSERT_TRUE(b.define(1, call("g()", 2), 2).ok());
  // The old call is written without a target because its result is replaced before any read. Its
  // effect must still come out ahead of g(), which stays pending.
  EXPECT_EQ(b.lines(), (text::Lines{"f()"}));
  ASSERT_EQ((b.hasPending(1) ? 1u : 0u), 1u);
  EXPECT_EQ((*b.pendingAt(1)).text, "g()");
  EXPECT_EQ((*b.pendingAt(1)).origin, 2);
}

TEST(BlockDefine, NilPinningAcrossLines) {
  // 0 r1 = nil; 1 r2 = r1; 2 return r2
  struct Case {
    std::vector<std::int64_t> lines;
    bool pinned;
    std::string operandText;
    text::Lines written;
  } cases[] = {
      {{1, 1, 1}, false, "nil", {}},
      {{1, 2, 2}, true, "r1", {"r1 = nil"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pinned);
    FakeFunction fn({abc(bytecode::op::LOADNIL, 1), abc(bytecode::op::MOVE, 2, 1), abc(bytecode::op::RETURN, 2, 2)}, 8, 0, c.lines);
    Block b = newBlock(fn, 0, 3);
    ASSERT_TRUE(b.define(1, lit("nil"), 0).ok());
    // Pinning is decided in define, before any read. The take below then has to respect it even
    // though this is a single read that could otherwise fold.
    EXPECT_EQ(b.isPinned(1), c.pinned);
    const Operand ops[] = {makeOperand(1, 1)};
    auto vals = b.take(ops);
    ASSERT_TRUE(vals.ok());
    EXPECT_EQ((*vals)[0].text, c.operandText);
    EXPECT_EQ(b.lines(), c.written);
  }
}

TEST(BlockDefine, OpenResultListIsPackedAndUnpacked) {
  FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::RETURN, 0, 0)});
  Block b = newBlock(fn, 0, 2);
  Value list = call("f()", 0);
  list.multi = true;
  list.expands = true;
  // The list starts at r2 and has no fixed end, so it covers the registers above as well. That is
  // why defining r3 below counts as overwriting it.
  ASSERT_TRUE(b.define(2, list, 0).ok());
  EXPECT_EQ(b.variableStart(), 2);
  EXPECT_TRUE(b.hasPending(2));

  auto overwrite = b.define(3, lit("1"), 0);
  ASSERT_FALSE(overwrite.ok());
  EXPECT_EQ(overwrite.error().message, "Open result list is overwritten before use");
  EXPECT_TRUE(overwrite.error().isUnstructured());
  // The failed define left the list in place, so it is still open here. A list with no known
  // length cannot be carried over a block boundary.
  auto boundary = b.flushAll();
  ASSERT_FALSE(boundary.ok());
  EXPECT_EQ(boundary.error().message, "Open result list crosses a control-flow boundary");

  // Flushing the register directly is allowed where flushAll is not: the list is packed into
  // r_multi, and variableStart stays at 2 because a later read needs it to work out its offset.
  ASSERT_TRUE(b.flush(2).ok());
  EXPECT_EQ(b.lines(), (text::Lines{"r_multi = table.pack(f())"}));
  EXPECT_EQ(b.variableStart(), 2);  // packed, no longer pending
  EXPECT_FALSE(b.hasPending(2));
  EXPECT_FALSE(b.flushAll().ok());  // packed and still unread

  Operand multi = makeOperand(2, 1);
  multi.multi = true;
  const Operand ops[] = {multi};
  auto vals = b.take(ops);
  ASSERT_TRUE(vals.ok());
  // The first index is the operand's register less the list's start, plus one: 2 - 2 + 1 = 1. This
  // read uses up the packed list, so the flushAll that follows succeeds.
  EXPECT_EQ((*vals)[0].text, "table.unpack(r_multi, 1, r_multi.n)");
  EXPECT_TRUE(b.flushAll().ok());
}

TEST(BlockFlush, FlushAllAndReturnsWriteInEffectOrderThenRegister) {
  FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::LOADN, 2, 1), abc(bytecode::op::RETURN, 0, 1)});
  // keepPending places values directly, without define's liveness checks. r7 has the latest
  // origin, 2, but its effect is at 0, so it is written first; r3 and r5 tie on origin 1 and go by
  // register, although r5 was added first.
  auto fill = [](Block& b) {
    Value a = lit("1");
    a.origin = 1;
    Value c = lit("2");
    c.origin = 1;
    Value e = effectful("t.x", 0);
    e.origin = 2;
    b.keepPending(5, a);
    b.keepPending(3, c);
    b.keepPending(7, e);
  };
  Block all = newBlock(fn, 0, 4);
  fill(all);
  ASSERT_TRUE(all.flushAll().ok());
  EXPECT_EQ(all.lines(), (text::Lines{"r7 = t.x", "r3 = 2", "r5 = 1"}));

  Block ret = newBlock(fn, 0, 4);
  fill(ret);
  // A return ends the registers' use, yet t.x is still written because reading the field has an
  // effect.
  ASSERT_TRUE(ret.finishReturnAt("return", {}, -1, 3).ok());
  EXPECT_EQ(ret.lines(), (text::Lines{"r7 = t.x", "return"}));  // effect-free values are dropped
  EXPECT_TRUE(ret.pendingRegisters().empty());
}

TEST(BlockAssign, CompoundFormAndTargets) {
  FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::RETURN, 0, 1)});
  Block b = newBlock(fn, 0, 2);
  // The target r1 is also the left operand, so the sum shrinks to `+=`. The same value assigned to
  // r2 on the next line has to be written in full.
  ASSERT_TRUE(b.assign(1, binaryExpr(BinaryOp::Add, exprtest::reg("r1", 1), lit("1"), {}), {}).ok());
  ASSERT_TRUE(b.assign(2, binaryExpr(BinaryOp::Add, exprtest::reg("r1", 1), lit("1"), {}), {}).ok());
  Value pair = call("f()", 0);
  // Width 2 starting at r4 fills r4 and r5, so both are named as targets and both must be marked
  // as assigned.
  pair.width = 2;
  ASSERT_TRUE(b.assign(4, pair, {0}).ok());
  EXPECT_EQ(b.lines(), (text::Lines{"r1 += 1", "r2 = r1 + 1", "r4, r5 = f()"}));
  EXPECT_TRUE(fn.isAssigned(1) && fn.isAssigned(2) && fn.isAssigned(4) && fn.isAssigned(5));
}

TEST(BlockAssign, IfExpressionStartsOnTheLineAfterTheLastStatement) {
  for (bool exact : {false, true}) {
    SCOPED_TRACE(exact);
    FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::RETURN, 0, 1)}, 8, 0, {10, 13});
    fn.frame().exact = exact;
    Block b = newBlock(fn, 0, 2);
    ASSERT_TRUE(b.statementAtBounds("x()", {}, 0, 0, false, 10, 0).ok());
    Value cond = exprtest::regAt("c", 0, 12);
    cond.stampLine(13);
    Value v = newValue("if c then a else b", kPrecIfElse);
    v.setChoice(ChoiceParts{cond, exprtest::reg("a", 2), exprtest::reg("b", 3)});
    v.startLine = 12;
    v.endLine = 13;
    v.origin = v.lastPC = 1;  // written on the expression's last line
    ASSERT_TRUE(b.assign(1, v, {}).ok());
    if (!exact) {
      EXPECT_EQ(b.lines(), (text::Lines{"x()", "r1 = if", "    c then a else b"}));
    } else {
      EXPECT_EQ(b.lines(), (text::Lines{text::makeExactLineTag(10), "x()", text::makeExactLineTag(11), "r1 = if",
                                "    " + text::makeExactLineTag(12), "    c then a else b"}));
    }
  }
}

TEST(BlockAssign, ACapturedSecondDefinitionBecomesALocal) {
  FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::LOADN, 1, 2), abc(bytecode::op::RETURN, 0, 1)});
  fn.setValCapture(2, 1, 3);  // a closure at 3 captures the definition at 2 by value
  Block b = newBlock(fn, 0, 4);
  Value first = lit("1");
  first.origin = first.lastPC = 1;
  Value second = lit("2");
  // The origin must be 2 to match the captured definition registered above; the first value, with
  // origin 1, stays a plain assignment.
  second.origin = second.lastPC = 2;
  ASSERT_TRUE(b.assign(1, first, {}).ok());
  ASSERT_TRUE(b.assign(1, second, {}).ok());
  EXPECT_EQ(b.lines(), (text::Lines{"r1 = 1", "local r1 = 2"}));
  EXPECT_EQ(fn.ledger().snapshots(), 1);

  // The region ends before word 3, so the closure there is not part of it. The same value on the
  // same function is then assigned without `local`.
  Block outside = newBlock(fn, 0, 3);  // the capturing closure lies outside this region
  ASSERT_TRUE(outside.assign(1, second, {}).ok());
  EXPECT_EQ(outside.lines(), (text::Lines{"r1 = 2"}));
}

// A captured closure that reads its own local must be declared so that the
// reference inside sees the new local, not the register's earlier one.
TEST(BlockAssign, ACapturedClosureReadingItselfSeesItsOwnLocal) {
  // In Lua a local's name is not visible in its own initialiser, so `local r1 = function` would
  // bind an inner r1 to the earlier one. `local function` brings the name into scope first; a
  // wrapper is a call and cannot take that form, so `local r1` is written on its own line before
  // the assignment.
  struct Case {
    const char* what;
    std::string text;
    bool native;
    text::Lines expected;
  } cases[] = {
      {"a recursive function", "function(r2)\n    r1(r2 - 1)\nend", false,
       {"local function r1(r2)", "    r1(r2 - 1)", "end"}},
      {"a native one keeps its attribute", "function()\n    r1()\nend", true,
       {"@native local function r1()", "    r1()", "end"}},
      {"the name only as a field or in a string is no reference", "function()\n    t.r1(\"r1\")\nend", false,
       {"local r1 = function()", "    t.r1(\"r1\")", "end"}},
      {"a function that reads other locals only", "function()\n    r0()\nend", false,
       {"local r1 = function()", "    r0()", "end"}},
      {"a wrapper is declared first, then assigned", "(function(r5)\n    return function()\n        r1(r5)\n    end\nend)(r0)",
       false, {"local r1", "r1 = (function(r5)", "    return function()", "        r1(r5)", "    end", "end)(r0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::LOADN, 1, 2), abc(bytecode::op::RETURN, 0, 1)});
    fn.setValCapture(2, 1, 3);  // a closure at 3 captures the definition at 2 by value
    Block b = newBlock(fn, 0, 4);
    Value first = lit("1");
    first.origin = first.lastPC = 1;
    ASSERT_TRUE(b.assign(1, first, {}).ok());
    // Text opening with a parenthesis is the result of calling a wrapper, so it gets call
    // precedence; the other rows are plain function literals.
    Value closure = newValue(c.text, c.text.starts_with('(') ? kPrecName : kPrecAtom);
    closure.closure = true;
    closure.native = c.native;
    closure.origin = closure.lastPC = 2;
    ASSERT_TRUE(b.assign(1, closure, {}).ok());
    // Each row begins with the register's earlier definition, the one a wrongly bound inner r1
    // would reach.
    text::Lines expected{"r1 = 1"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(b.lines(), expected);
  }
}

TEST(BlockAssign, ClosureHints) {
  FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::RETURN, 0, 1)});
  // The key is register 1, defined at word 0. It names the definition for values that bring no
  // debug name of their own.
  fn.defNames[{1, 0}] = "onTouch";
  Block b = newBlock(fn, 0, 2);
  Value named = newValue("function() end", kPrecAtom);
  named.setDebugName("helper");
  named.native = true;
  named.origin = named.lastPC = 0;
  Value anonymous = named;
  anonymous.setDebugName("");
  Value number = lit("3");
  number.origin = number.lastPC = 0;
  ASSERT_TRUE(b.assign(1, named, {}).ok());
  ASSERT_TRUE(b.assign(1, anonymous, {}).ok());
  ASSERT_TRUE(b.assign(1, number, {}).ok());
  ASSERT_TRUE(b.assign(2, number, {}).ok());
  // Four assignments give three hints. The value's own name "helper" wins over "onTouch", the
  // cleared name falls back to "onTouch", the number in r1 still gets that name, and r2 has
  // neither a name nor a function to report.
  EXPECT_EQ(fn.ledger().closureHints(), (std::vector<text::ClosureDebugHint>{
                          {"r1", "helper", true, true}, {"r1", "onTouch", true, true}, {"r1", "onTouch", false, false}}));
}

// Lua can read a line that opens with a parenthesis as a call on the expression before it. The
// leading semicolon cuts that link, and is not needed when no statement comes before.
TEST(BlockStatement, ParenthesisedStatementIsSeparatedOnlyAfterAnotherStatement) {
  struct Case {
    bool exact;
    bool afterAnother;
    std::string written;
  } cases[] = {
      {false, false, "(f or g)()"},
      {false, true, ";(f or g)()"},
      {true, false, "(f or g)()"},
      {true, true, ";(f or g)()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.exact) + std::to_string(c.afterAnother));
    FakeFunction fn({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::RETURN, 0, 1)}, 8, 0, {3, 4});
    fn.frame().exact = c.exact;
    Block b = newBlock(fn, 0, 2);
    if (c.afterAnother) {
      ASSERT_TRUE(b.statementAt("x = 1", {}, 0, 0).ok());
    }
    ASSERT_TRUE(b.statementAt("(f or g)()", {}, 1, 1).ok());
    // Just the last line is compared, because exact mode also writes line tags ahead of the
    // statements.
    EXPECT_EQ(b.lines().back(), c.written);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::expr

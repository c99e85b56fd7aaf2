// Prototype summaries, written upvalues, immutable closure registers and the
// closure a register holds.
#include "decompiler/flow/proto_summary.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "decompiler/bytecode/decode.h"
#include "facts_code.h"
#include "small_stack.h"

namespace mordwyn::decompiler::flow {
namespace {

using testing::abc;
using testing::ad;

// Decodes the code as a prototype with 8 registers and summarizes it. The parameter count and the
// variadic flag are read from the prototype rather than from the code. A decoding error throws, so
// badly written test code fails here and not as a wrong summary.
ProtoSummary summaryOf(const std::vector<std::uint32_t>& code, int params = 0, bool variadic = false) {
  bytecode::Proto p = testing::proto(code, 8, params);
  p.variadic = variadic;
  auto d = bytecode::decodeInstructions(false, p);
  if (!d.ok()) throw std::runtime_error(d.error().message);
  return analyzeProtoSummary(d->insts, d->order, p);
}

TEST(ProtoSummary, ReturnBounds) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> code;
    int min, max;
    bool single;
  };
  // The last operand of RETURN is the number of values plus one, and 0 means an open number: 2
  // returns one value, 4 returns three. One open RETURN makes both bounds -1 wherever it stands.
  // Code without a RETURN gives 0 and 0, the same as a RETURN without values.
  const Case cases[] = {
      {"one and three values", {ad(bytecode::op::JUMPIF, 0, 1), abc(bytecode::op::RETURN, 0, 2), abc(bytecode::op::RETURN, 0, 4)}, 1, 3, false},
      {"exactly one value", {ad(bytecode::op::JUMPIF, 0, 1), abc(bytecode::op::RETURN, 0, 2), abc(bytecode::op::RETURN, 1, 2)}, 1, 1, true},
      {"an open RETURN after others", {ad(bytecode::op::JUMPIF, 0, 1), abc(bytecode::op::RETURN, 0, 2), abc(bytecode::op::RETURN, 0, 0)}, -1, -1,
       false},
      {"an open RETURN before others", {ad(bytecode::op::JUMPIF, 0, 1), abc(bytecode::op::RETURN, 0, 0), abc(bytecode::op::RETURN, 0, 2)}, -1, -1,
       false},
      {"no RETURN", {ad(bytecode::op::JUMPBACK, 0, -1)}, 0, 0, false},
      {"no value", {abc(bytecode::op::RETURN, 0, 1)}, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case passes two parameters and the variadic flag, so it also checks that these two are
    // carried over whatever the returns look like.
    const ProtoSummary s = summaryOf(c.code, 2, true);
    EXPECT_EQ(s.minReturns, c.min);
    EXPECT_EQ(s.maxReturns, c.max);
    EXPECT_EQ(s.isExactSingleReturn(), c.single);
    EXPECT_EQ(s.parameters, 2);
    EXPECT_TRUE(s.variadic);
  }
}

TEST(ProtoSummary, AcceptsFixedArgCount) {
  struct Case {
    int params;
    bool variadic;
    int args;
    bool want;
  };
  // The cases accept a call when the prototype is not variadic and the arguments are at least as
  // many as the parameters: two arguments fit one or two parameters but not three. A variadic
  // prototype is refused even when the numbers match.
  const Case cases[] = {{3, false, 2, false}, {2, false, 2, true}, {1, false, 2, true},
                        {0, true, 2, false},  {2, true, 2, false}, {0, false, 0, true}};
  for (const auto& c : cases) {
    ProtoSummary s;
    s.parameters = c.params;
    s.variadic = c.variadic;
    EXPECT_EQ(s.acceptsFixedArgCount(c.args), c.want) << c.params << (c.variadic ? " variadic " : " ") << c.args;
  }
}

TEST(ProtoSummary, ByIndexWhenItsFactsHold) {
  // Prototype 1 starts with a CAPTURE that no NEWCLOSURE precedes, so its facts cannot be
  // computed.
  bytecode::Bytecode bc = testing::bytecodeOf(
      {testing::proto({abc(bytecode::op::RETURN, 0, 2)}, 4, 1), testing::proto({abc(bytecode::op::CAPTURE, 0, 0), abc(bytecode::op::RETURN, 0, 1)})});
  FactMap cache;
  const auto source = testing::sourceOf(bc);
  const std::optional<ProtoSummary> s = protoSummary(source, cache, 0);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->parameters, 1);
  EXPECT_TRUE(s->isExactSingleReturn());
  // 1 fails on its facts, while 2 and -1 are outside the two prototypes. All of them give no
  // summary rather than an error.
  for (int bad : {1, 2, -1}) EXPECT_EQ(protoSummary(source, cache, bad), std::nullopt) << bad;
}

// Prototype 0 with upvalues 0 and 1 writes upvalue 0 and hands its upvalue 1
// to a closure of prototype 1, whose code is `child`.
bytecode::Bytecode upvalueFamily(std::vector<std::uint32_t> child) {
  // The operand of NEWCLOSURE is an index into children, not a prototype number, so 0 stands for
  // prototype 1 here. A CAPTURE whose first operand is 2 hands on one of the parent's own
  // upvalues, in this case upvalue 1.
  bytecode::Proto parent = testing::proto(
      {abc(bytecode::op::SETUPVAL, 0, 0), ad(bytecode::op::NEWCLOSURE, 1, 0), abc(bytecode::op::CAPTURE, 2, 1), abc(bytecode::op::RETURN, 0, 1)});
  parent.upvalues = 2;
  parent.children = {1};
  bytecode::Proto c = testing::proto(std::move(child));
  c.upvalues = 1;
  return testing::bytecodeOf({parent, c});
}

// Copies into an ordered set so that the result can be compared with the std::set values the tests
// write out.
std::set<int> sorted(const std::unordered_set<int>& s) { return {s.begin(), s.end()}; }

TEST(WrittenUpvalues, OwnWritesAndThoseOfClosures) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> child;
    std::set<int> parent, child_;
  };
  // The parent assigns its upvalue 0 itself. The child's upvalue 0 is the parent's upvalue 1, so
  // an assignment in the child counts as 1 for the parent, which gives {0, 1}; a child that only
  // reads leaves {0}.
  const Case cases[] = {
      {"a closure that assigns the captured upvalue", {abc(bytecode::op::SETUPVAL, 0, 0), abc(bytecode::op::RETURN, 0, 1)}, {0, 1}, {0}},
      {"a closure that only reads it", {abc(bytecode::op::GETUPVAL, 0, 0), abc(bytecode::op::RETURN, 0, 1)}, {0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bytecode::Bytecode bc = upvalueFamily(c.child);
    FactMap cache;
    WrittenMap written;
    auto w = writtenUpvalues(testing::sourceOf(bc), cache, written, 0);
    ASSERT_TRUE(w.ok()) << w.error().message;
    EXPECT_EQ(sorted(**w), c.parent);
    // Asking for prototype 0 also stores the answer for the closure it makes.
    ASSERT_EQ(written.count(1), 1u);
    EXPECT_EQ(sorted(written.at(1)), c.child_);
    // The cached answer is given again.
    written.at(0).insert(7);
    EXPECT_EQ((*writtenUpvalues(testing::sourceOf(bc), cache, written, 0))->count(7), 1u);
  }
}

TEST(WrittenUpvalues, CyclesCountEveryCapturedUpvalueAsAssigned) {
  // 0 makes a closure of 1, which makes a closure of 0; nothing assigns.
  bytecode::Proto p0 = testing::proto({ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::CAPTURE, 2, 0), abc(bytecode::op::RETURN, 0, 1)});
  p0.upvalues = 1;
  p0.children = {1};
  // The two prototypes differ only in their child, which closes the circle 0 -> 1 -> 0.
  bytecode::Proto p1 = p0;
  p1.children = {0};
  const bytecode::Bytecode bc = testing::bytecodeOf({p0, p1});
  FactMap cache;
  WrittenMap written;
  auto w = writtenUpvalues(testing::sourceOf(bc), cache, written, 0);
  ASSERT_TRUE(w.ok());
  // Neither prototype has a SETUPVAL. When the walk comes back to a prototype that is still being
  // worked on, its answer is not known yet, so the upvalue captured for it is taken as assigned.
  EXPECT_EQ(sorted(**w), (std::set<int>{0}));
  EXPECT_EQ(sorted(written.at(1)), (std::set<int>{0}));

  // A caller that is already visiting 1 makes 1 a cycle for 0.
  WrittenMap fresh;
  const std::unordered_set<int> visiting{1};
  bytecode::Proto quiet = testing::proto({ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::CAPTURE, 2, 0), abc(bytecode::op::RETURN, 0, 1)});
  quiet.upvalues = 1;
  quiet.children = {1};
  bytecode::Proto leaf = testing::proto({abc(bytecode::op::RETURN, 0, 1)});
  leaf.upvalues = 1;
  const bytecode::Bytecode bc2 = testing::bytecodeOf({quiet, leaf});
  FactMap cache2;
  // The same bytecode is asked twice. With 1 marked as being visited, the upvalue handed to it
  // counts as assigned; without the mark, 1 is looked into, assigns nothing, and the answer is
  // empty. Each call needs its own map, or the second would return the stored answer of the first.
  EXPECT_EQ(sorted(**writtenUpvalues(testing::sourceOf(bc2), cache2, fresh, 0, &visiting)), (std::set<int>{0}));
  WrittenMap plain;
  EXPECT_EQ(sorted(**writtenUpvalues(testing::sourceOf(bc2), cache2, plain, 0)), (std::set<int>{}));
}

TEST(WrittenUpvalues, FactsErrorsAreGivenBackAndNothingOnTheirPathIsCached) {
  // 0 -> 1 -> 2, and 2 holds an orphan CAPTURE; 3 is a sibling of 1 that works.
  auto link = [](std::int64_t child) {
    bytecode::Proto p = testing::proto({ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::CAPTURE, 2, 0), abc(bytecode::op::RETURN, 0, 1)});
    p.upvalues = 1;
    p.children = {child};
    return p;
  };
  bytecode::Proto root = testing::proto({ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::CAPTURE, 2, 0), ad(bytecode::op::NEWCLOSURE, 1, 1),
                               abc(bytecode::op::CAPTURE, 2, 0), abc(bytecode::op::RETURN, 0, 1)});
  root.upvalues = 1;
  // The order matters: the root's first NEWCLOSURE makes prototype 3 and its second makes
  // prototype 1, so the working sibling is finished before the path that fails.
  root.children = {3, 1};
  bytecode::Proto bad = testing::proto({abc(bytecode::op::CAPTURE, 0, 0), abc(bytecode::op::RETURN, 0, 1)});
  bad.upvalues = 1;
  bytecode::Proto sibling = testing::proto({abc(bytecode::op::SETUPVAL, 0, 0), abc(bytecode::op::RETURN, 0, 1)});
  sibling.upvalues = 1;
  const bytecode::Bytecode bc = testing::bytecodeOf({root, link(2), bad, sibling});
  FactMap cache;
  WrittenMap written;
  auto w = writtenUpvalues(testing::sourceOf(bc), cache, written, 0);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().message, "Orphan CAPTURE instruction");
  // Prototype 2 has no facts, and the answers of 1 and 0 would depend on it, so none of the three
  // may be left in the map as if it were complete.
  EXPECT_EQ(written.count(0) + written.count(1) + written.count(2), 0u);
  EXPECT_EQ(written.count(3), 1u);  // finished before the failing path was entered
}

TEST(WrittenUpvalues, DeepNestingNeedsNoDeepStack) {
  // A chain of closures each passing its upvalue on; the innermost assigns it.
  constexpr int depth = 10000;
  std::vector<bytecode::Proto> protos;
  for (int i = 0; i < depth; ++i) {
    // Every prototype but the last makes a closure of the next one and hands it upvalue 0. The
    // last makes no closure and assigns upvalue 0, so the assignment has to travel back through
    // all 10,000 levels to reach prototype 0.
    bytecode::Proto p = i + 1 < depth
                  ? testing::proto({ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::CAPTURE, 2, 0), abc(bytecode::op::RETURN, 0, 1)})
                  : testing::proto({abc(bytecode::op::SETUPVAL, 0, 0), abc(bytecode::op::RETURN, 0, 1)});
    p.upvalues = 1;
    if (i + 1 < depth) p.children = {i + 1};
    protos.push_back(std::move(p));
  }
  const bytecode::Bytecode bc = testing::bytecodeOf(std::move(protos));
  FactMap cache;
  WrittenMap written;
  std::set<int> got;
  bool ok = false;
  // The result is copied to variables outside and checked after the run, because a failing ASSERT
  // in the lambda would leave only the lambda and not the test.
  testing::runOnSmallStack([&] {
    auto w = writtenUpvalues(testing::sourceOf(bc), cache, written, 0);
    ok = w.ok();
    if (ok) got = sorted(**w);
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(got, (std::set<int>{0}));
  // Every prototype of the chain has its own stored answer, not only the one that was asked for.
  EXPECT_EQ(written.size(), static_cast<std::size_t>(depth));
}

// Prototype 0 (two parameters, six registers) with `code`; prototypes 1 and
// 2 are children without and with one upvalue.
bytecode::Bytecode closureFamily(std::vector<std::uint32_t> code) {
  bytecode::Proto p = testing::proto(std::move(code), 6, 2);
  // NEWCLOSURE with operand 0 therefore makes prototype 1, and with operand 1 prototype 2.
  p.children = {1, 2};
  bytecode::Proto withUpvalue = testing::proto({abc(bytecode::op::RETURN, 0, 1)});
  withUpvalue.upvalues = 1;
  return testing::bytecodeOf({p, testing::proto({abc(bytecode::op::RETURN, 0, 1)}), withUpvalue});
}

TEST(ImmutableClosureRegs, WrittenOnceOutsideParametersAndNotCapturedByReference) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> code;
    std::map<int, int> want;  // empty: none
  };
  // The expected maps go from register to prototype number. Registers 0 and 1 hold the two
  // parameters, so a closure put in register 1 is left out. In the capture case the closure in
  // register 3 takes register 4 by reference, which rules out 4 but leaves 3 with prototype 2.
  const Case cases[] = {
      {"a closure in register 4", {ad(bytecode::op::NEWCLOSURE, 4, 0), abc(bytecode::op::RETURN, 0, 1)}, {{4, 1}}},
      {"a closure in a parameter register", {ad(bytecode::op::NEWCLOSURE, 1, 0), abc(bytecode::op::RETURN, 0, 1)}, {}},
      {"a register captured by reference",
       {ad(bytecode::op::NEWCLOSURE, 4, 0), ad(bytecode::op::NEWCLOSURE, 3, 1), abc(bytecode::op::CAPTURE, 1, 4), abc(bytecode::op::RETURN, 0, 1)},
       {{3, 2}}},
      {"a register written again by a MOVE", {ad(bytecode::op::NEWCLOSURE, 4, 0), abc(bytecode::op::MOVE, 4, 0), abc(bytecode::op::RETURN, 0, 1)}, {}},
      {"no closure", {abc(bytecode::op::RETURN, 0, 1)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bytecode::Bytecode bc = closureFamily(c.code);
    auto f = computeFacts(testing::sourceOf(bc), 0);
    ASSERT_TRUE(f.ok()) << f.error().message;
    const auto got = immutableClosureRegs(*f, bc.protos[0]);
    // When no register qualifies, the result is absent rather than an empty map.
    EXPECT_EQ(got.has_value(), !c.want.empty());
    if (got) {
      const std::map<int, int> gotMap(got->begin(), got->end());
      EXPECT_EQ(gotMap, c.want);
    }
    // computeFacts stores the same finding in the facts, so the field has to be present in exactly
    // the same cases.
    EXPECT_EQ(f->immutableClosures.has_value(), !c.want.empty());
  }
}

TEST(ClosureProtoAtPC, ImmutableRegistersAndSingleReachingClosures) {
  // Register 4 holds the closure of prototype 1, is called at 1 and then
  // overwritten, so it is not immutable; register 5 holds prototype 2.
  const bytecode::Bytecode bc = closureFamily({ad(bytecode::op::NEWCLOSURE, 4, 0), abc(bytecode::op::CALL, 4, 1, 1), abc(bytecode::op::MOVE, 4, 0),
                                     ad(bytecode::op::NEWCLOSURE, 5, 1), abc(bytecode::op::CAPTURE, 0, 4), abc(bytecode::op::RETURN, 0, 1)});
  auto f = computeFacts(testing::sourceOf(bc), 0);
  ASSERT_TRUE(f.ok()) << f.error().message;
  struct Case {
    int reg, pc;
    std::optional<int> child;
  };
  const Case cases[] = {
      {4, 1, 1},             // the CALL reads the closure made at 0
      {4, 3, std::nullopt},  // the closure at 3 reads the MOVE's value
      {4, 5, std::nullopt},  // RETURN does not read register 4
      {5, 0, 2},             // immutable: known everywhere
      {0, 2, std::nullopt},  // a parameter
  };
  // The first row can be answered only from definitions and uses, so they have to be present
  // before the loop.
  ASSERT_TRUE(f->defUse.has_value());
  for (const auto& c : cases) EXPECT_EQ(closureProtoAtPC(*f, c.reg, c.pc), c.child) << "r" << c.reg << " at " << c.pc;
  // Without definitions and uses only the immutable closures are known.
  f->defUse.reset();
  EXPECT_EQ(closureProtoAtPC(*f, 5, 0), 2);
  EXPECT_EQ(closureProtoAtPC(*f, 4, 1), std::nullopt);

  // This code makes no closure, so the facts hold no immutable registers at all. The RETURN at 1
  // does read register 4, but the value comes from a MOVE, and the lookup has to give no answer.
  const bytecode::Bytecode none = closureFamily({abc(bytecode::op::MOVE, 4, 0), abc(bytecode::op::RETURN, 4, 2)});
  auto g = computeFacts(testing::sourceOf(none), 0);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(closureProtoAtPC(*g, 4, 1), std::nullopt);
}

}  // namespace
}  // namespace mordwyn::decompiler::flow

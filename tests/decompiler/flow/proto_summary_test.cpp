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

namespace mordwyn::decompiler {
namespace {

using testing::abc;
using testing::ad;

ProtoSummary summaryOf(const std::vector<std::uint32_t>& code, int params = 0, bool variadic = false) {
  Proto p = testing::proto(code, 8, params);
  p.Variadic = variadic;
  auto d = decodeInstructions(false, p);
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
  const Case cases[] = {
      {"one and three values", {ad(op::JUMPIF, 0, 1), abc(op::RETURN, 0, 2), abc(op::RETURN, 0, 4)}, 1, 3, false},
      {"exactly one value", {ad(op::JUMPIF, 0, 1), abc(op::RETURN, 0, 2), abc(op::RETURN, 1, 2)}, 1, 1, true},
      {"an open RETURN after others", {ad(op::JUMPIF, 0, 1), abc(op::RETURN, 0, 2), abc(op::RETURN, 0, 0)}, -1, -1,
       false},
      {"an open RETURN before others", {ad(op::JUMPIF, 0, 1), abc(op::RETURN, 0, 0), abc(op::RETURN, 0, 2)}, -1, -1,
       false},
      {"no RETURN", {ad(op::JUMPBACK, 0, -1)}, 0, 0, false},
      {"no value", {abc(op::RETURN, 0, 1)}, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProtoSummary s = summaryOf(c.code, 2, true);
    EXPECT_EQ(s.MinReturns, c.min);
    EXPECT_EQ(s.MaxReturns, c.max);
    EXPECT_EQ(s.IsExactSingleReturn(), c.single);
    EXPECT_EQ(s.Parameters, 2);
    EXPECT_TRUE(s.Variadic);
  }
}

TEST(ProtoSummary, AcceptsFixedArgCount) {
  struct Case {
    int params;
    bool variadic;
    int args;
    bool want;
  };
  const Case cases[] = {{3, false, 2, false}, {2, false, 2, true}, {1, false, 2, true},
                        {0, true, 2, false},  {2, true, 2, false}, {0, false, 0, true}};
  for (const auto& c : cases) {
    ProtoSummary s;
    s.Parameters = c.params;
    s.Variadic = c.variadic;
    EXPECT_EQ(s.AcceptsFixedArgCount(c.args), c.want) << c.params << (c.variadic ? " variadic " : " ") << c.args;
  }
}

TEST(ProtoSummary, ByIndexWhenItsFactsHold) {
  Bytecode bc = testing::bytecodeOf(
      {testing::proto({abc(op::RETURN, 0, 2)}, 4, 1), testing::proto({abc(op::CAPTURE, 0, 0), abc(op::RETURN, 0, 1)})});
  factMap cache;
  const auto source = testing::sourceOf(bc);
  const std::optional<ProtoSummary> s = protoSummary(source, cache, 0);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->Parameters, 1);
  EXPECT_TRUE(s->IsExactSingleReturn());
  for (int bad : {1, 2, -1}) EXPECT_EQ(protoSummary(source, cache, bad), std::nullopt) << bad;
}

// Prototype 0 with upvalues 0 and 1 writes upvalue 0 and hands its upvalue 1
// to a closure of prototype 1, whose code is `child`.
Bytecode upvalueFamily(std::vector<std::uint32_t> child) {
  Proto parent = testing::proto(
      {abc(op::SETUPVAL, 0, 0), ad(op::NEWCLOSURE, 1, 0), abc(op::CAPTURE, 2, 1), abc(op::RETURN, 0, 1)});
  parent.Upvalues = 2;
  parent.Children = {1};
  Proto c = testing::proto(std::move(child));
  c.Upvalues = 1;
  return testing::bytecodeOf({parent, c});
}

std::set<int> sorted(const std::unordered_set<int>& s) { return {s.begin(), s.end()}; }

TEST(WrittenUpvalues, OwnWritesAndThoseOfClosures) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> child;
    std::set<int> parent, child_;
  };
  const Case cases[] = {
      {"a closure that assigns the captured upvalue", {abc(op::SETUPVAL, 0, 0), abc(op::RETURN, 0, 1)}, {0, 1}, {0}},
      {"a closure that only reads it", {abc(op::GETUPVAL, 0, 0), abc(op::RETURN, 0, 1)}, {0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytecode bc = upvalueFamily(c.child);
    factMap cache;
    writtenMap written;
    auto w = writtenUpvalues(testing::sourceOf(bc), cache, written, 0);
    ASSERT_TRUE(w.ok()) << w.error().message;
    EXPECT_EQ(sorted(*w), c.parent);
    ASSERT_EQ(written.count(1), 1u);
    EXPECT_EQ(sorted(written.at(1)), c.child_);
    // The cached answer is given again.
    written.at(0).insert(7);
    EXPECT_EQ(writtenUpvalues(testing::sourceOf(bc), cache, written, 0)->count(7), 1u);
  }
}

TEST(WrittenUpvalues, CyclesCountEveryCapturedUpvalueAsAssigned) {
  // 0 makes a closure of 1, which makes a closure of 0; nothing assigns.
  Proto p0 = testing::proto({ad(op::NEWCLOSURE, 0, 0), abc(op::CAPTURE, 2, 0), abc(op::RETURN, 0, 1)});
  p0.Upvalues = 1;
  p0.Children = {1};
  Proto p1 = p0;
  p1.Children = {0};
  const Bytecode bc = testing::bytecodeOf({p0, p1});
  factMap cache;
  writtenMap written;
  auto w = writtenUpvalues(testing::sourceOf(bc), cache, written, 0);
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(sorted(*w), (std::set<int>{0}));
  EXPECT_EQ(sorted(written.at(1)), (std::set<int>{0}));

  // A caller that is already visiting 1 makes 1 a cycle for 0.
  writtenMap fresh;
  const std::unordered_set<int> visiting{1};
  Proto quiet = testing::proto({ad(op::NEWCLOSURE, 0, 0), abc(op::CAPTURE, 2, 0), abc(op::RETURN, 0, 1)});
  quiet.Upvalues = 1;
  quiet.Children = {1};
  Proto leaf = testing::proto({abc(op::RETURN, 0, 1)});
  leaf.Upvalues = 1;
  const Bytecode bc2 = testing::bytecodeOf({quiet, leaf});
  factMap cache2;
  EXPECT_EQ(sorted(*writtenUpvalues(testing::sourceOf(bc2), cache2, fresh, 0, &visiting)), (std::set<int>{0}));
  writtenMap plain;
  EXPECT_EQ(sorted(*writtenUpvalues(testing::sourceOf(bc2), cache2, plain, 0)), (std::set<int>{}));
}

TEST(WrittenUpvalues, FactsErrorsAreGivenBackAndNothingOnTheirPathIsCached) {
  // 0 -> 1 -> 2, and 2 holds an orphan CAPTURE; 3 is a sibling of 1 that works.
  auto link = [](std::int64_t child) {
    Proto p = testing::proto({ad(op::NEWCLOSURE, 0, 0), abc(op::CAPTURE, 2, 0), abc(op::RETURN, 0, 1)});
    p.Upvalues = 1;
    p.Children = {child};
    return p;
  };
  Proto root = testing::proto({ad(op::NEWCLOSURE, 0, 0), abc(op::CAPTURE, 2, 0), ad(op::NEWCLOSURE, 1, 1),
                               abc(op::CAPTURE, 2, 0), abc(op::RETURN, 0, 1)});
  root.Upvalues = 1;
  root.Children = {3, 1};
  Proto bad = testing::proto({abc(op::CAPTURE, 0, 0), abc(op::RETURN, 0, 1)});
  bad.Upvalues = 1;
  Proto sibling = testing::proto({abc(op::SETUPVAL, 0, 0), abc(op::RETURN, 0, 1)});
  sibling.Upvalues = 1;
  const Bytecode bc = testing::bytecodeOf({root, link(2), bad, sibling});
  factMap cache;
  writtenMap written;
  auto w = writtenUpvalues(testing::sourceOf(bc), cache, written, 0);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().message, "Orphan CAPTURE instruction");
  EXPECT_EQ(written.count(0) + written.count(1) + written.count(2), 0u);
  EXPECT_EQ(written.count(3), 1u);  // finished before the failing path was entered
}

TEST(WrittenUpvalues, DeepNestingNeedsNoDeepStack) {
  // A chain of closures each passing its upvalue on; the innermost assigns it.
  constexpr int depth = 10000;
  std::vector<Proto> protos;
  for (int i = 0; i < depth; ++i) {
    Proto p = i + 1 < depth
                  ? testing::proto({ad(op::NEWCLOSURE, 0, 0), abc(op::CAPTURE, 2, 0), abc(op::RETURN, 0, 1)})
                  : testing::proto({abc(op::SETUPVAL, 0, 0), abc(op::RETURN, 0, 1)});
    p.Upvalues = 1;
    if (i + 1 < depth) p.Children = {i + 1};
    protos.push_back(std::move(p));
  }
  const Bytecode bc = testing::bytecodeOf(std::move(protos));
  factMap cache;
  writtenMap written;
  std::set<int> got;
  bool ok = false;
  testing::runOnSmallStack([&] {
    auto w = writtenUpvalues(testing::sourceOf(bc), cache, written, 0);
    ok = w.ok();
    if (ok) got = sorted(*w);
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(got, (std::set<int>{0}));
  EXPECT_EQ(written.size(), static_cast<std::size_t>(depth));
}

// Prototype 0 (two parameters, six registers) with `code`; prototypes 1 and
// 2 are children without and with one upvalue.
Bytecode closureFamily(std::vector<std::uint32_t> code) {
  Proto p = testing::proto(std::move(code), 6, 2);
  p.Children = {1, 2};
  Proto withUpvalue = testing::proto({abc(op::RETURN, 0, 1)});
  withUpvalue.Upvalues = 1;
  return testing::bytecodeOf({p, testing::proto({abc(op::RETURN, 0, 1)}), withUpvalue});
}

TEST(ImmutableClosureRegs, WrittenOnceOutsideParametersAndNotCapturedByReference) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> code;
    std::map<int, int> want;  // empty: none
  };
  const Case cases[] = {
      {"a closure in register 4", {ad(op::NEWCLOSURE, 4, 0), abc(op::RETURN, 0, 1)}, {{4, 1}}},
      {"a closure in a parameter register", {ad(op::NEWCLOSURE, 1, 0), abc(op::RETURN, 0, 1)}, {}},
      {"a register captured by reference",
       {ad(op::NEWCLOSURE, 4, 0), ad(op::NEWCLOSURE, 3, 1), abc(op::CAPTURE, 1, 4), abc(op::RETURN, 0, 1)},
       {{3, 2}}},
      {"a register written again by a MOVE", {ad(op::NEWCLOSURE, 4, 0), abc(op::MOVE, 4, 0), abc(op::RETURN, 0, 1)}, {}},
      {"no closure", {abc(op::RETURN, 0, 1)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytecode bc = closureFamily(c.code);
    auto f = computeFacts(testing::sourceOf(bc), 0);
    ASSERT_TRUE(f.ok()) << f.error().message;
    const auto got = immutableClosureRegs(*f, bc.Protos[0]);
    EXPECT_EQ(got.has_value(), !c.want.empty());
    if (got) {
      const std::map<int, int> gotMap(got->begin(), got->end());
      EXPECT_EQ(gotMap, c.want);
    }
    EXPECT_EQ(f->immutableClosures.has_value(), !c.want.empty());
  }
}

TEST(ClosureProtoAtPC, ImmutableRegistersAndSingleReachingClosures) {
  // Register 4 holds the closure of prototype 1, is called at 1 and then
  // overwritten, so it is not immutable; register 5 holds prototype 2.
  const Bytecode bc = closureFamily({ad(op::NEWCLOSURE, 4, 0), abc(op::CALL, 4, 1, 1), abc(op::MOVE, 4, 0),
                                     ad(op::NEWCLOSURE, 5, 1), abc(op::CAPTURE, 0, 4), abc(op::RETURN, 0, 1)});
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
  ASSERT_TRUE(f->defUse.has_value());
  for (const auto& c : cases) EXPECT_EQ(closureProtoAtPC(*f, c.reg, c.pc), c.child) << "r" << c.reg << " at " << c.pc;
  // Without definitions and uses only the immutable closures are known.
  f->defUse.reset();
  EXPECT_EQ(closureProtoAtPC(*f, 5, 0), 2);
  EXPECT_EQ(closureProtoAtPC(*f, 4, 1), std::nullopt);

  const Bytecode none = closureFamily({abc(op::MOVE, 4, 0), abc(op::RETURN, 4, 2)});
  auto g = computeFacts(testing::sourceOf(none), 0);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(closureProtoAtPC(*g, 4, 1), std::nullopt);
}

}  // namespace
}  // namespace mordwyn::decompiler

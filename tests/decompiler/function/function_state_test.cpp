// The function state: generated-name tests, debug-name allocation, names
// from local-variable records, the naming forms of the three modes, the
// messages, the snapshot room, closures' captures and the box retries.
#include "decompiler/function/function_state.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "decompiler/function/function_fixture.h"

namespace mordwyn::decompiler::function {
namespace {

using testing::abc;
using testing::ad;
using testing::local;
using testing::regs;
using testing::World;

TEST(AllocDebugName, KeywordsGeneratedFormsAndSuffixes) {
  // The prototype reads the global print.
  bytecode::Proto p = testing::proto({abc(bytecode::op::GETGLOBAL, 0), 0, abc(bytecode::op::RETURN, 0, 1)}, 4);
  p.constants = {bytecode::StringConstant{"print"}};
  World w({p});
  auto f = w.fn();
  ASSERT_NE(f, nullptr);
  // In order: each answer depends on the names handed out before it.
  const std::pair<const char*, const char*> steps[] = {
      {"end", ""},        {"r12", ""},          {"r1x", "r1x"},     {"r", "r"},          {"r", "r_2"},
      {"r", "r_3"},       {"x", "x"},           {"x", "x2"},        {"x", "x3"},         {"print", "print2"},
      {"math", "math2"},  {"table", "table2"},  {"error", "error2"}, {"r_list", ""},     {"r_multi", ""},
      {"r_registers", ""}, {"r5_12", ""},       {"r_up0_3", ""},    {"r_shared2", ""},   {"r_else12", ""},
      {"r_", ""},         {"", ""},             {"1a", ""},         {"a b", ""},         {"caf\xc3\xa9", ""},
      // Suffixes skip names taken before and between the asks.
      {"y2", "y2"},       {"y", "y"},           {"y", "y3"},        {"z", "z"},          {"z", "z2"},
      {"z3", "z3"},       {"z", "z4"},          {"x", "x4"},        {"r", "r_4"},
  };
  for (const auto& [in, want] : steps) EXPECT_EQ(f->names().allocDebugName(in), want) << "asked for " << in;
  EXPECT_TRUE(f->debugNames().isUsed("x3"));
  EXPECT_FALSE(f->debugNames().isUsed("end"));
}

TEST(AllocDebugName, BindingsAreForbidden) {
  bytecode::Proto p = testing::proto({abc(bytecode::op::RETURN, 0, 1)}, 2);
  p.upvalues = 1;
  World w({p});
  auto f = w.fn(expr::EmissionMode::normal, {}, 0, false, {UpvalueBinding{"count", UpvalueKind::box, std::nullopt}});
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->names().allocDebugName("count"), "count2");
}

TEST(DebugNames, ParametersNamedFromTheirEarliestRecord) {
  // Three parameters; the code reads only parameter 1.
  bytecode::Proto p = testing::proto({abc(bytecode::op::MOVE, 3, 1), abc(bytecode::op::RETURN, 3, 2)}, 4, 3);
  p.locVars = {local("a", 3, 0, 0), local("_", 0, 0, 0), local("_", 0, 0, 1), local("_", 0, 0, 2)};
  World w({p});
  auto plain = w.fn();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->parameter(0), "_");  // the earliest record wins over a later "a"
  EXPECT_EQ(plain->parameter(1), "r1");  // touched: keeps its generated name
  EXPECT_EQ(plain->parameter(2), "_");
  EXPECT_TRUE(plain->debugNames().paramHasDebug(0));
  EXPECT_FALSE(plain->debugNames().paramHasDebug(1));

  auto boxed = w.fn(expr::EmissionMode::normal, regs({2}));
  ASSERT_NE(boxed, nullptr);
  EXPECT_EQ(boxed->parameter(2), "r2");  // boxed: never "_"

  bytecode::Proto named = testing::proto({abc(bytecode::op::RETURN, 0, 1)}, 2, 2);
  named.locVars = {local("self", 0, 0, 0), local("end", 0, 0, 1)};
  World w2({named});
  auto f = w2.fn();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->parameter(0), "self");
  EXPECT_EQ(f->parameter(1), "r1");  // a reserved word is no name
}

TEST(DebugNames, RecordsMustAgreeAndCoverEveryDefinition) {
  std::vector<std::uint32_t> code = {
      ad(bytecode::op::LOADN, 2, 1),  // 0: count
      ad(bytecode::op::LOADN, 3, 1),  // 1: a
      ad(bytecode::op::LOADN, 3, 2),  // 2: b
      ad(bytecode::op::LOADN, 6, 0),  // 3: w, whose record starts at the next pc
      ad(bytecode::op::LOADN, 4, 1),  // 4: v, inside its record
  };
  for (int pc = 5; pc < 12; ++pc) code.push_back(ad(bytecode::op::LOADN, 5, 0));
  code.push_back(ad(bytecode::op::LOADN, 4, 2));  // 12: v again, outside its record
  code.push_back(abc(bytecode::op::RETURN, 0, 1));
  bytecode::Proto p = testing::proto(code, 8);
  p.locVars = {local("count", 0, 5, 2), local("_", 5, 8, 2), local("a", 1, 3, 3), local("b", 2, 13, 3),
               local("v", 4, 10, 4), local("w", 4, 10, 6), local("late", 0, 0, 7)};
  World w({p});
  auto f = w.fn();
  ASSERT_NE(f, nullptr);
  struct Case {
    int reg;
    const char* want;
  };
  const Case cases[] = {{2, "count"}, {3, "r3"}, {4, "r4"}, {6, "w"}, {7, "late"}, {5, "r5"}};
  for (const Case& c : cases) EXPECT_EQ(*f->name(c.reg), c.want) << "r" << c.reg;

  auto boxed = w.fn(expr::EmissionMode::normal, regs({4}));
  ASSERT_NE(boxed, nullptr);
  EXPECT_EQ(*boxed->name(4), "v");  // a boxed register skips the coverage test
  EXPECT_EQ(*boxed->readText(4), "v[1]");

  auto table = w.fn(expr::EmissionMode::table);
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->debugNames().sourceNames().empty());  // records name registers only in normal mode
}

TEST(DebugNames, NamesTheOutputWritesItselfAreNeverTaken) {
  // local math = ...; local r_list = ...; local vector = ...
  bytecode::Proto p = testing::proto({ad(bytecode::op::LOADN, 0, 1), ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::LOADN, 2, 1), abc(bytecode::op::RETURN, 0, 1)}, 3);
  p.locVars = {local("math", 1, 0, 0), local("r_list", 2, 0, 1), local("vector", 3, 0, 2)};
  World w({p});
  auto f = w.fn();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(*f->name(0), "math2");
  EXPECT_EQ(*f->name(1), "r1");
  EXPECT_EQ(*f->name(2), "vector2");
}

TEST(Naming, FreshNamesPastTheFrame) {
  // (A string constant "r11" would change the prefix; an upvalue's name does not.)
  bytecode::Proto p = testing::proto({abc(bytecode::op::RETURN, 0, 1)}, 10);
  p.upvalues = 1;
  World w({p});
  auto f = w.fn(expr::EmissionMode::normal, {}, 0, false, {{"r11", UpvalueKind::value, std::nullopt}});
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->names().freshDeadRegName(), "r10");
  EXPECT_EQ(f->names().freshDeadRegName(), "r12");  // a forbidden name is skipped
  EXPECT_TRUE(f->debugNames().isUsed("r12"));
}

TEST(Naming, FormsOfTheThreeModes) {
  bytecode::Proto p = testing::proto({abc(bytecode::op::RETURN, 0, 1)}, 6, 2);
  World w({p});
  struct Case {
    expr::EmissionMode mode;
    flow::RegMask boxed;
    int base;
    int reg;
    const char* name;
    const char* read;
    const char* param1;
  };
  const Case cases[] = {
      {expr::EmissionMode::normal, {}, 0, 3, "r3", "r3", "r1"},
      {expr::EmissionMode::normal, regs({3}), 5, 3, "r8", "r8[1]", "r6"},
      {expr::EmissionMode::table, {}, 5, 3, "r_registers[3]", "r_registers[3]", "r6"},
      {expr::EmissionMode::table, regs({3}), 0, 3, "r_registers[3]", "r_registers[3][1]", "r1"},
      {expr::EmissionMode::dispatch, {}, 2, 0, "r_registers[0]", "r_registers[0][1]", "r3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + " base " + std::to_string(c.base));
    auto f = w.fn(c.mode, c.boxed, c.base);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(*f->name(c.reg), c.name);
    EXPECT_EQ(*f->readText(c.reg), c.read);
    EXPECT_EQ(f->parameter(1), c.param1);
  }
  auto d = w.fn(expr::EmissionMode::dispatch, regs({1}));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->boxed().count(), 6);  // every register of the frame, whatever was passed
  EXPECT_TRUE(d->dispatch());
}

TEST(Naming, Messages) {
  bytecode::Proto p = testing::proto({abc(bytecode::op::RETURN, 0, 1)}, 5);
  p.upvalues = 4;
  World w({p});
  auto f = w.fn(expr::EmissionMode::normal, {}, 0, false, {{"a", UpvalueKind::box, std::nullopt}, {"b", UpvalueKind::constant, std::nullopt}});
  ASSERT_NE(f, nullptr);
  const auto bad = f->name(5);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "Invalid register 5 (stack size 5)");
  EXPECT_EQ(bad.error().kind, ErrorKind::Decompile);
  EXPECT_EQ(f->readText(-1).error().message, "Invalid register -1 (stack size 5)");
  EXPECT_EQ(f->checkRegister(4).value(), 4);

  const auto up = f->upvalue(2);  // the prototype declares four, the list has two
  ASSERT_FALSE(up.ok());
  EXPECT_EQ(up.error().message, "Invalid upvalue index 2");
  EXPECT_EQ(f->upvalue(-1).error().message, "Invalid upvalue index -1");
  EXPECT_EQ(f->upvalue(1).value()->name, "b");
  // The read text of a box indexes it; asked again, it is the same text.
  EXPECT_EQ(f->upvalueText(0).value(), "a[1]");
  EXPECT_TRUE(f->upvalueText(0).value().sameBuffer(f->upvalueText(0).value()));
  EXPECT_EQ(f->upvalueText(1).value(), "b");
  EXPECT_EQ(f->upvalueText(2).error().message, "Invalid upvalue index 2");
}

TEST(Naming, HelpersAndSnapshotRoom) {
  bytecode::Proto p = testing::proto({abc(bytecode::op::RETURN, 0, 1)}, 10);
  World w({p});
  auto f = w.fn();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->snapshotRoom(), 200 - 16 - 10);
  f->addSnapshot();
  f->ledger().hoist("h", {"local function h()", "end"});
  EXPECT_EQ(f->snapshotRoom(), 200 - 16 - 10 - 2);
  EXPECT_EQ(f->helper("multi"), "r_multi");
  EXPECT_EQ(f->helper("multi"), "r_multi");
  EXPECT_EQ(f->ledger().helpers(), (std::vector<std::string>{"multi"}));

  auto t = w.fn(expr::EmissionMode::table);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->snapshotRoom(), 200 - 16);  // table slots are no locals
}

TEST(LocVarNames, AtAPositionAndAfterADefinition) {
  bytecode::Proto p = testing::proto({ad(bytecode::op::LOADN, 1, 0), ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::LOADN, 1, 2), ad(bytecode::op::LOADN, 2, 0),
                            abc(bytecode::op::RETURN, 0, 1)},
                           4);
  p.locVars = {local("first", 1, 3, 1), local("second", 1, 3, 1), local("wide", 0, 5, 1), local("_", 0, 5, 2),
               local("open", 2, 0, 2), local("end", 0, 5, 3), local("narrow", 3, 4, 2)};
  World w({p});
  auto f = w.fn();
  ASSERT_NE(f, nullptr);
  struct Case {
    int reg, pc;
    const char* want;
  };
  const Case cases[] = {
      {1, 0, "wide"},   {1, 1, "first"},  // equal spans: the first listed
      {1, 3, "wide"},   {1, 5, ""},       {2, 1, ""},        // "_" is no name
      {2, 2, "open"},   {2, 3, "narrow"},  // a closed record inside an open one wins
      {2, 9, "open"},   {3, 1, ""},        {0, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(f->names().locVarNameAt(c.reg, c.pc), c.want) << "r" << c.reg << " at " << c.pc;

  // After a value whose last position is 0: the next instruction (1) first.
  EXPECT_EQ(f->names().locVarNameAtDef(1, 0, 0, {}), "first");
  const int effects[] = {2};
  EXPECT_EQ(f->names().locVarNameAtDef(1, 0, 0, effects), "wide");  // after 2 is 3, where only wide covers
  // Nothing after the latest position: the origin's neighbourhood decides.
  EXPECT_EQ(f->names().locVarNameAtDef(2, 4, 1, {}), "open");
  EXPECT_EQ(f->names().locVarNameAtDef(3, 4, 4, {}), "");
}

TEST(LocVarNames, LoopVariablesAreNamedForTheBodyOnly) {
  // r1 is written twice with two records, so it has no name of its own; the
  // loop body at 2 names it after the record that covers 2.
  bytecode::Proto p = testing::proto({ad(bytecode::op::LOADN, 1, 0), ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::LOADN, 2, 0), abc(bytecode::op::RETURN, 0, 1)}, 4);
  p.locVars = {local("a", 0, 1, 1), local("index", 2, 4, 1), local("index", 0, 4, 2)};
  World w({p});
  auto f = w.fn();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(*f->name(1), "r1");
  EXPECT_EQ(*f->name(2), "index");
  expr::NameService& names = f->names();
  EXPECT_TRUE(names.nameLoopVariable(1, 2));
  EXPECT_EQ(*f->name(1), "index2");  // the name is taken by r2
  EXPECT_FALSE(names.nameLoopVariable(1, 2)) << "a register named already keeps its name";
  EXPECT_FALSE(names.nameLoopVariable(3, 2)) << "no record, no name";
  names.forgetLoopVariable(1);
  EXPECT_EQ(*f->name(1), "r1");
}

// Main: r1 = 5, a closure of prototype 1 capturing r1, then `tail`.
bytecode::Bytecode closureWorld(int captureKind, std::vector<std::uint32_t> tail) {
  std::vector<std::uint32_t> code = {ad(bytecode::op::LOADN, 1, 5), ad(bytecode::op::NEWCLOSURE, 2, 0), abc(bytecode::op::CAPTURE, captureKind, 1)};
  code.insert(code.end(), tail.begin(), tail.end());
  bytecode::Proto main = testing::proto(code, 4);
  main.children = {1};
  bytecode::Proto child = testing::proto({abc(bytecode::op::GETUPVAL, 0, 0), abc(bytecode::op::RETURN, 0, 2)}, 1);
  child.upvalues = 1;
  return testing::bytecodeOf({main, child});
}

TEST(Captures, LexicalByValueCaptures) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> tail;
    bool lexical;
  };
  const Case cases[] = {
      {"never written again", {abc(bytecode::op::RETURN, 0, 1)}, true},
      {"written again", {ad(bytecode::op::LOADN, 1, 6), abc(bytecode::op::RETURN, 0, 1)}, false},
      {"captured by reference later",
       {ad(bytecode::op::NEWCLOSURE, 3, 0), abc(bytecode::op::CAPTURE, 1, 1), abc(bytecode::op::RETURN, 0, 1)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(closureWorld(0, c.tail));
    auto f = w.fn(expr::EmissionMode::normal, {}, 0, true);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->lexical(1, 1, 3), c.lexical);
    EXPECT_EQ(f->valCaptureDefCap(0, 1).has_value(), c.lexical);
    if (c.lexical) {
      EXPECT_EQ(*f->valCaptureDefCap(0, 1), 1);
    }
    EXPECT_FALSE(f->lexical(1, 1, 0));  // from the definition on, the write is seen
    EXPECT_FALSE(w.fn(expr::EmissionMode::normal, regs({1}), 0, true)->lexical(1, 1, 3));  // boxed
    EXPECT_FALSE(w.fn(expr::EmissionMode::table, {}, 0, true)->lexical(1, 1, 3));
  }

  // An open scope that declares r1 limits the walk to its positions. Each
  // scope opened has a serial of its own; answers are remembered per scope
  // and register, so a later scope over the same register must not reuse
  // an earlier one's, nor the answer without a scope.
  World w(closureWorld(0, {ad(bytecode::op::LOADN, 1, 6), abc(bytecode::op::RETURN, 0, 1)}));
  auto f = w.fn(expr::EmissionMode::normal, {}, 0, true);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->lexical(1, 1, 3)) << "no scope: the write at 3 is reached";
  {
    const Function::ScopeGuard outer(*f, ScopeEntry{flow::PcSet{0, 1, 2}, 0, regs({1})});
    EXPECT_TRUE(f->lexical(1, 1, 3));
    EXPECT_TRUE(f->lexical(1, 1, 0)) << "the write lies outside the scope";
    {
      const Function::ScopeGuard inner(*f, ScopeEntry{std::nullopt, 3, regs({1})});  // its start is never entered
      EXPECT_TRUE(f->lexical(1, 1, 3));
    }
    {
      const Function::ScopeGuard inner(*f, ScopeEntry{std::nullopt, 0, regs({1})});
      EXPECT_FALSE(f->lexical(1, 1, 3));
      EXPECT_FALSE(f->lexical(1, 1, 1));
      EXPECT_TRUE(f->lexical(1, 1, 4)) << "from the end of the code nothing follows";
    }
    EXPECT_TRUE(f->lexical(1, 1, 3)) << "the outer scope again";
  }
  EXPECT_TRUE(f->scopes().empty());
  EXPECT_FALSE(f->lexical(1, 1, 3));
}

TEST(Captures, UncoveredReusedReferenceCaptures) {
  // r1 is captured by reference, closed, then reused.
  World w(closureWorld(1, {abc(bytecode::op::CLOSEUPVALS, 1), ad(bytecode::op::LOADN, 1, 6), abc(bytecode::op::RETURN, 1, 2)}));
  auto f = w.fn(expr::EmissionMode::normal, {}, 0, true);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->flowFacts().reusedCaptures.contains(flow::CoveredKey{1, 1}));
  EXPECT_EQ(f->uncovered(), regs({1}));
  f->ledger().cover(flow::CoveredKey{1, 1});
  EXPECT_TRUE(f->uncovered().isZero());
  EXPECT_TRUE(w.fn(expr::EmissionMode::normal, regs({1}), 0, true)->uncovered().isZero());
  EXPECT_TRUE(w.fn(expr::EmissionMode::table, {}, 0, true)->uncovered().isZero());
  EXPECT_TRUE(w.fn(expr::EmissionMode::dispatch, {}, 0, true)->uncovered().isZero());

  // Without reuse after the close nothing needs a box.
  World quiet(closureWorld(1, {abc(bytecode::op::CLOSEUPVALS, 1), abc(bytecode::op::RETURN, 0, 1)}));
  EXPECT_TRUE(quiet.fn(expr::EmissionMode::normal, {}, 0, true)->uncovered().isZero());
}

TEST(NewFunction, FactsErrorsAndSharedFacts) {
  bytecode::Proto bad = testing::proto({abc(bytecode::op::CAPTURE, 0, 0), abc(bytecode::op::RETURN, 0, 1)}, 2);
  bytecode::Proto good = testing::proto({abc(bytecode::op::RETURN, 0, 1)}, 2);
  World w({bad, good});
  auto f = newFunction(w.e, 0, false, 0, {}, expr::EmissionMode::normal, {});
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().message, "Orphan CAPTURE instruction");
  auto a = w.fn(expr::EmissionMode::normal, {}, 0, false, {}, 1);
  auto b = w.fn(expr::EmissionMode::table, {}, 0, false, {}, 1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(&a->flowFacts(), &b->flowFacts());  // every attempt reads the one cached record
  EXPECT_EQ(&a->proto(), &w.bc->protos[1]);   // the prototype is not copied
}

}  // namespace
}  // namespace mordwyn::decompiler::function

// The emission driver's guards, bindings, memo, fallback trigger, table
// mode and work budget, on functions assembled by hand where the compiler
// cannot produce the case.
#include "decompiler/driver/emit_function.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decompiler/function/function_fixture.h"

namespace mordwyn::testing {
namespace {

using decompiler::driver::emitPrototype;
using decompiler::driver::emitFunction;
using decompiler::text::Lines;

// Hand-assembled prototypes go into a World, and its emitter is passed to emitFunction or
// emitPrototype. The result is judged by its lines, by its error message and kind, or by counters
// kept on the emitter. That emitter carries state from call to call (the set of functions being
// emitted, the memo, the dispatch count), so table cases build a World of their own, while the
// memo test keeps one on purpose. The builders shape bytecode so that a case falls just inside or
// just outside a limit.
constexpr int kReturnNone = 1;

// In Luau the last operand of RETURN is the number of values plus one, so 1 returns nothing and 0
// would mean a variable number.
std::uint32_t ret() { return abc(op::RETURN, 0, kReturnNone); }

// A function that creates a closure of its child `child` (index into its
// Children) and returns.
Proto creator(std::vector<std::int64_t> children, int stack = 2) {
  // The 0 in NEWCLOSURE is a position in this function's child list, not a prototype index. With
  // children {2} it creates prototype 2, so a further child in the list would never be reached.
  Proto p = proto({ad(op::NEWCLOSURE, 0, 0), ret()}, stack);
  p.children = std::move(children);
  return p;
}

std::string joined(const Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Prototype 0 is the main function and each one creates the next. With chain 3 and loopBackTo 2
// the graph is 0, 1, 2, 2; with loopBackTo 1 it is 0, 1, 2, 1. Forty functions in a row, main
// included, still pass and the forty-first fails, with the same message a cycle gets.
TEST(EmitFunction, NestingAndRecursionGuards) {
  struct Case {
    const char* name;
    int chain;       // functions in a chain of closures, main first
    int loopBackTo;  // the last one creates this one again (-1: none)
    const char* error;
  };
  const Case cases[] = {
      {"forty levels", 40, -1, nullptr},
      {"forty-one levels", 41, -1, "Recursive or deeply nested prototype graph"},
      {"a prototype that creates itself", 3, 2, "Recursive or deeply nested prototype graph"},
      {"a cycle through two children", 3, 1, "Recursive or deeply nested prototype graph"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Proto> protos;
    for (int i = 0; i < c.chain; ++i) {
      // The last function is the one that differs: it either points back into the chain or is a
      // leaf that just returns.
      if (i + 1 < c.chain) {
        protos.push_back(creator({i + 1}));
      } else if (c.loopBackTo >= 0) {
        protos.push_back(creator({c.loopBackTo}));
      } else {
        protos.push_back(proto({ret()}, 1));
      }
    }
    World w(std::move(protos));
    auto lines = emitFunction(w.e, 0, true);
    if (c.error == nullptr) {
      ASSERT_TRUE(lines.ok()) << lines.error().message;
      // A count left above zero would make a later call on the same emitter take a finished
      // function for one still being emitted.
      EXPECT_TRUE(w.e.emittingCount() == 0u);
    } else {
      ASSERT_FALSE(lines.ok());
      EXPECT_EQ(lines.error().message, c.error);
      EXPECT_EQ(lines.error().kind, ErrorKind::Decompile);
      EXPECT_TRUE(w.e.emittingCount() == 0u) << "every way out leaves the active set";
    }
  }
}

// The World holds a single prototype, so index 5 and index -1 both miss the list. The case with
// both an upvalue and a parameter fixes the order of the main function's checks: the upvalue is
// reported first.
TEST(EmitFunction, FrameLimitsAndMainFunctionChecks) {
  struct Case {
    const char* name;
    int index;
    bool main;
    int params;
    int upvalues;
    const char* error;
  };
  const Case cases[] = {
      {"child with 180 parameters", 0, false, 180, 0, nullptr},
      {"child with 181 parameters", 0, false, 181, 0, "Prototype exceeds conservative source-parameter limit"},
      {"main with an upvalue and parameters", 0, true, 1, 1, "Main prototype requires unbound upvalues"},
      {"main with parameters", 0, true, 1, 0, "Main prototype has fixed parameters"},
      {"index past the list", 5, false, 0, 0, "Invalid closure prototype 5"},
      {"negative index", -1, false, 0, 0, "Invalid closure prototype -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A frame of 200 registers has room for 181 parameters, so that case fails on the parameter
    // limit and not on a frame too small for them.
    Proto p = proto({ret()}, 200, c.params);
    p.upvalues = c.upvalues;
    World w(std::vector<Proto>{p});
    auto lines = emitPrototype(w.e, c.index, c.main, 0, nullptr);
    if (c.error == nullptr) {
      ASSERT_TRUE(lines.ok()) << lines.error().message;
      EXPECT_TRUE(lines->front().starts_with("function(")) << lines->front();
    } else {
      ASSERT_FALSE(lines.ok());
      EXPECT_EQ(lines.error().message, c.error);
      EXPECT_EQ(lines.error().kind, ErrorKind::Decompile);
    }
  }
}

// Names are settled from left to right. The second "x" is taken and becomes "x2"; a keyword, an
// empty name and one with a hyphen fall back to r_up plus their index, here 2, 3 and 4; the last
// "x2" then collides with the name just made and becomes "x22".
TEST(EmitFunction, DefaultUpvalueBindings) {
  Proto p = proto({ret()}, 1);
  p.upvalues = 6;
  p.upvalueNames = {"x", "x", "end", "", "a-b", "x2"};
  World w(std::vector<Proto>{p});
  const std::vector<UpvalueBinding> b = decompiler::driver::defaultBindings(w.e, w.e.proto(0));
  std::vector<std::string> names;
  for (const UpvalueBinding& u : b) {
    names.push_back(u.name);
    EXPECT_EQ(u.kind, decompiler::function::UpvalueKind::box);
    EXPECT_FALSE(u.proto.has_value());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"x", "x2", "r_up2", "r_up3", "r_up4", "x22"}));
}

TEST(EmitFunction, MemoHandsOutCopies) {
  World w(std::vector<Proto>{proto({ret()}, 1)});
  auto first = emitPrototype(w.e, 0, false, 0, nullptr);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(w.e.memoSize(), 1u);
  // Writing into the returned lines must not reach the stored entry. If the memo shared its lines,
  // the second call would return three lines instead of two.
  first->push_back("changed by the caller");
  auto second = emitPrototype(w.e, 0, false, 0, nullptr);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(w.e.memoSize(), 1u);
  EXPECT_EQ(*second, (Lines{"function()", "end"}));
  // Another base or other bindings are other entries.
  const std::vector<UpvalueBinding> none;
  ASSERT_TRUE(emitPrototype(w.e, 0, false, 3, &none).ok());
  EXPECT_EQ(w.e.memoSize(), 2u);
}

TEST(EmitFunction, MemoKeyComparesBindingsByMeaning) {
  using decompiler::function::EmitterCacheKey;
  using decompiler::function::UpvalueKind;
  const EmitterCacheKey a{1, false, 0, {{"x", UpvalueKind::value, std::nullopt}}};
  const EmitterCacheKey b{1, false, 0, {{"x", UpvalueKind::value, std::nullopt}}};
  const EmitterCacheKey c{1, false, 0, {{"x", UpvalueKind::value, 7}}};
  const EmitterCacheKey d{1, false, 0, {{"x", UpvalueKind::value, 9}}};
  const EmitterCacheKey e{1, false, 0, {{"x", UpvalueKind::shared, std::nullopt}}};
  // The two keys are separate objects with equal contents. Keys that compare equal must also hash
  // equal, or a hash table could miss an entry it already holds.
  EXPECT_EQ(a, b);
  EXPECT_EQ(decompiler::function::EmitterCacheKeyHash{}(a), decompiler::function::EmitterCacheKeyHash{}(b));
  EXPECT_FALSE(a == c) << "a known closure prototype is part of the binding";
  EXPECT_FALSE(c == d);
  EXPECT_FALSE(a == e);
  // One binding called "x|y" must differ from the two bindings "x" and "y". A key made by joining
  // names with a bar would give the same string for both.
  const UpvalueBinding xy{"x|y", UpvalueKind::value, std::nullopt};
  const UpvalueBinding x{"x", UpvalueKind::value, std::nullopt}, y{"y", UpvalueKind::value, std::nullopt};
  EXPECT_FALSE((EmitterCacheKey{1, false, 0, {xy}} == EmitterCacheKey{1, false, 0, {x, y}}));
}

TEST(EmitFunction, ConditionalTestsBecomeIfStatementsInParentAndChild) {
  // JUMPIF 0 +0: a conditional test over nothing, an if with an empty body.
  const std::vector<std::uint32_t> branchy = {abc(op::LOADB, 0, 1), ad(op::JUMPIF, 0, 0), ret()};
  {
    World w(std::vector<Proto>{proto(branchy, 2)});
    auto lines = emitFunction(w.e, 0, true);
    ASSERT_TRUE(lines.ok()) << lines.error().message;
  }
  {
    // The same code now sits in prototype 1, reached through a closure, so the branch is also
    // handled when it is in a child.
    World w(std::vector<Proto>{creator({1}), proto(branchy, 2)});
    auto lines = emitFunction(w.e, 0, true);
    ASSERT_TRUE(lines.ok()) << lines.error().message;
  }
  {
    // A plain decompile error is returned as it is.
    World w(std::vector<Proto>{proto({abc(op::BREAK, 0), ret()}, 1)});
    auto lines = emitFunction(w.e, 0, true);
    ASSERT_FALSE(lines.ok());
    EXPECT_EQ(lines.error().message, "Unsupported opcode BREAK at word 0");
  }
}

// A main function of 200 registers that loads a global into `names`
// registers and stores each twice, so every one is a local of its own.
Proto manyLocals(int names) {
  std::vector<std::uint32_t> code;
  for (int r = 0; r < names; ++r) {
    // GETGLOBAL and SETGLOBAL each take a second word, the index of the name in the constant
    // table: 0 is "g" for the loads and 1 is "h" for the stores. Leaving that word out would make
    // the next instruction be read as an index.
    code.push_back(abc(op::GETGLOBAL, r, 0, 0));
    code.push_back(0);
  }
  for (int r = 0; r < names; ++r)
    for (int twice = 0; twice < 2; ++twice) {
      code.push_back(abc(op::SETGLOBAL, r, 0, 0));
      code.push_back(1);
    }
  // The loads take two words per register and the stores four, so 50 names give 50 * 6 + 1 = 301
  // words.
  code.push_back(ret());
  Proto p = proto(std::move(code), 200);
  p.constants = {decompiler::bytecode::StringConstant{"g"}, decompiler::bytecode::StringConstant{"h"}};
  return p;
}

// Fifty names still become locals and the fifty-first turns the function over to the register
// table. Register 49 is loaded in both cases, so the missing "r49 = g" in the second shows that
// its value moved into the table.
TEST(EmitFunction, LargeFrameWithTooManyGeneratedNamesUsesTheRegisterTable) {
  for (const auto& [names, table] : {std::pair{50, false}, std::pair{51, true}}) {
    SCOPED_TRACE(names);
    World w(std::vector<Proto>{manyLocals(names)});
    auto lines = emitFunction(w.e, 0, true);
    ASSERT_TRUE(lines.ok()) << lines.error().message;
    const std::string text = joined(*lines);
    EXPECT_EQ(text.find("local r_registers = {}") != std::string::npos, table) << text;
    EXPECT_EQ(text.find("r49 = g") != std::string::npos, !table) << text;
  }
}

// `depth` ifs nested in one another, each then part starting with a store of
// the tested global, all of them closing at the final return.
Proto nestedIfs(int depth) {
  std::vector<std::uint32_t> code = {abc(op::GETGLOBAL, 0, 0, 0), 0};
  // The index of the closing RETURN: two words for the load, then three per if. For depth 2 it is
  // 8.
  const int last = 2 + 3 * depth;
  for (int i = 0; i < depth; ++i) {
    const int at = static_cast<int>(code.size());
    // Jump offsets count from the word after the jump. For depth 2 the jumps sit at 2 and 5 with
    // offsets 5 and 2, and both land on 8.
    code.push_back(ad(op::JUMPIFNOT, 0, last - at - 1));
    code.push_back(abc(op::SETGLOBAL, 0, 0, 0));
    code.push_back(0);
  }
  code.push_back(ret());
  Proto p = proto(std::move(code), 1);
  p.constants = {decompiler::bytecode::StringConstant{"g"}};
  return p;
}

// Depth 39 is still written as nested ifs, while depth 40 changes to the dispatch form. Neither is
// an error: the call succeeds, and the emitter's count and recorded reason tell the two apart.
TEST(EmitFunction, RegionsNestedTooDeeplyTakeTheDispatchForm) {
  for (const auto& [depth, dispatched] : {std::pair{39, false}, std::pair{40, true}}) {
    SCOPED_TRACE(depth);
    World w(std::vector<Proto>{nestedIfs(depth)});
    auto lines = emitFunction(w.e, 0, true);
    ASSERT_TRUE(lines.ok()) << lines.error().message;
    EXPECT_EQ(w.e.dispatchedFunctions(), dispatched ? 1 : 0);
    if (dispatched) {
      EXPECT_EQ(w.e.dispatchReasons(), (std::vector<std::string>{"Control flow is too deeply nested"}));
    }
  }
}

TEST(EmitFunction, WorkBudgetStopsRunawayEmission) {
  World w(std::vector<Proto>{manyLocals(10)});
  w.e.limitWork(5);
  auto lines = emitFunction(w.e, 0, true);
  ASSERT_FALSE(lines.ok());
  EXPECT_EQ(lines.error().message, "Decompilation exceeds its work budget");
  EXPECT_EQ(lines.error().kind, ErrorKind::Decompile);
}

}  // namespace
}  // namespace mordwyn::testing

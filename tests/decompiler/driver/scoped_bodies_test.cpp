// Structured bodies walked as scopes: what they declare, what comes before
// their first statement, and the scope they leave however the walk ends.
#include "decompiler/driver/scoped_bodies.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "decompiler/function/function_fixture.h"

namespace mordwyn::decompiler::driver {
namespace {

using testing::abc;
using testing::ad;
using testing::regs;
using testing::withChild;
using testing::World;

// Walks the same range under different BodyScope values. Only r1 can earn a declaration here:
// being live on entry it gets none unless passed as extra, and an excluded name overrides that.
TEST(Scope, BodyDeclarationsExtraExcludedAndPrologue) {
  // r1 is live where [1, 4) begins and is stored there (it is read twice).
  World w(testing::bytecodeOf({testing::proto(
      {ad(bytecode::op::LOADN, 1, 5), abc(bytecode::op::ADD, 1, 1, 1), abc(bytecode::op::ADD, 2, 1, 1), abc(bytecode::op::RETURN, 2, 2)}, 4)}));
  struct Case {
    const char* name;
    flow::RegMask extra;
    std::unordered_set<std::string> excluded;
    text::Lines prologue;
    // Whether a line declaring r1 is expected. declaresLocal is the flag the walk reports, and a
    // "local" line in the prologue must not set it.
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
    // A new Function per case, so no case sees state left by the one before.
    auto f = w.fn();
    ASSERT_NE(f, nullptr);
    // Starts after the LOADN that sets r1, which is what makes r1 live on entry.
    Result<structure::RegionResult> r = body(*f, 1, 4, nullptr, -1, structure::BodyScope{c.extra, c.excluded, c.prologue});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_TRUE(f->scopes().empty());
    bool declared = false;
    for (const std::string& l : r->lines) declared = declared || l.starts_with("local r1");
    EXPECT_EQ(declared, c.declared) << ::testing::PrintToString(r->lines);
    EXPECT_EQ(r->declaresLocal, c.declaresLocal);
    // The prologue must come before the body's own declarations too, not only before its
    // statements.
    if (!c.prologue.empty()) {
      EXPECT_EQ(r->lines.front(), c.prologue.front());
    }
  }
}

TEST(Scope, PrologueBeforeAParenthesisedStatement) {
  // ("x"):upper() right after a prologue assignment would call its value.
  bytecode::Proto p = testing::proto({ad(bytecode::op::LOADK, 1, 0), abc(bytecode::op::NAMECALL, 1, 1, 0), 1, abc(bytecode::op::CALL, 1, 2, 1),
                            abc(bytecode::op::RETURN, 0, 1)},
                           4);
  // LOADK reads constant 0, and the bare word 1 after NAMECALL selects constant 1, the method
  // name.
  p.constants = {bytecode::StringConstant{"x"}, bytecode::StringConstant{"upper"}};
  World w(testing::bytecodeOf({p}));
  auto f = w.fn();
  ASSERT_NE(f, nullptr);
  // The range counts words, the bare one included, so [0, 4) ends after CALL and leaves RETURN
  // out.
  Result<structure::RegionResult> r = body(*f, 0, 4, nullptr, -1, structure::BodyScope{{}, {}, {"x = r5"}});
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_GE(r->lines.size(), 2u);
  EXPECT_EQ(r->lines[0], "x = r5");
  EXPECT_FALSE(r->lines[1].starts_with("(")) << r->lines[1];
}

TEST(Scope, ErrorsPopTheScope) {
  // The body's walk meets a CAPTURE on its own.
  World w(withChild({ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::NEWCLOSURE, 2, 0), abc(bytecode::op::CAPTURE, 0, 1), abc(bytecode::op::RETURN, 0, 1)}));
  auto f = w.fn();
  ASSERT_NE(f, nullptr);
  // Word 2 is the CAPTURE, cut off from the NEWCLOSURE before it.
  Result<structure::RegionResult> r = body(*f, 2, 4, nullptr, -1, {});
  EXPECT_FALSE(r.ok());
  // The scope must be popped on the error path as well, or the function would keep it after the
  // failed walk.
  EXPECT_TRUE(f->scopes().empty());
}

}  // namespace
}  // namespace mordwyn::decompiler::driver

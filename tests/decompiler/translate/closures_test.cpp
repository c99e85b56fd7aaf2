// Closures as the decompiler writes them: the shapes of compiled programs
// (recorded in the round-trip data), and the shapes the reference compiler
// never writes, from hand-assembled functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decompiler/driver/decompile_entry.h"
#include "decompiler/driver/emission_driver.h"
#include "decompiler/driver/emit_function.h"
#include "decompiler/driver/region_walker.h"
#include "decompiler/function/function_fixture.h"
#include "support/test_data.h"
#include "support/text_lines.h"

namespace mordwyn::decompiler::translate {
namespace {

using testing::containsInOrder;
using testing::splitLines;

using testing::abc;
using testing::ad;
using testing::regs;
using testing::World;

std::size_t countStarting(const std::vector<std::string>& text, const std::string& prefix) {
  std::size_t n = 0;
  for (const std::string& line : text) n += line.starts_with(prefix) ? 1 : 0;
  return n;
}

std::string joined(const text::Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

struct ShapeCase {
  const char* name;
  const char* script;  // under roundtrip/bytecode
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::size_t>> counts;  // lines starting with a text, and how many
};

TEST(ClosureShapes, CompiledPrograms) {
  const std::vector<ShapeCase> cases = {
      {"a by-value capture of a register reused later is copied once, and the copy reused",
       "closure_snapshots.O1g0.luauc",
       {"local r2_15 = str0", "local function func0()", "    return r2_15", "local function func1()",
        "    return r2_15 .. \"!\"", "str0 = type(func0) .. \"z\""},
       {{"local r2_", 1}}},
      {"literal captures stay literals, a computed one is copied", "closure_constants.O0g0.luauc",
       {"local r3_12 = -math.pi / 2", "    return 3.5 + r3_12"},
       {{"local r1_", 0}, {"local r2_", 0}}},
      {"two instances of one closure constant share a hoisted local function", "closure_hoisting.O2g0.luauc",
       {"local function r_shared1(r0)", "    return r0 * 2", "print(r_shared1(3), r_shared1(4))"},
       {{"local function r_shared1", 1}}},
      {"recursive local functions: lexical, and by name when the register is reused",
       "closure_recursion.O1g0.luauc",
       {"local function func0(r1)", "    return r1 * func0(r1 - 1)", "local function r2_10(r3)",
        "    return r2_10(r3 - 1) + r2_10(r3 - 2)", "local func1 = r2_10"},
       {}},
      {"a closed capture whose register is reused gets its own do block", "closure_do_block.O1g0.luauc",
       {"local func0", "do", "    local num0 = 1", "    func0 = function()", "        num0 += 1", "end",
        "print(func0(), func0(), 2)", "do", "    local str0 = \"a\"", "end", "local str0 = type(func1)"},
       {{"local r", 0}}},
      {"a copy of a local taken before a closure that assigns the local is written out before the closure",
       "captured_copy_before_assign.O0g0.luauc",
       {"    local r1 = r0", "    local function func1(...)", "        r0 = 100", "    func1()", "    print(r1, r0)"},
       {}},
      {"a frame without room for more locals passes the copies to a wrapper", "closure_wrapper.O0g2.luauc",
       {"f = (function(r183_193)", "    return function()", "        return r183_193 .. tostring(num2)",
        "    end", "end)(v)"},
       {{"local r183_", 0}}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = testing::readData(std::string("roundtrip/bytecode/") + c.script);
    ASSERT_FALSE(bytes.empty());
    driver::clearCache();
    Result<std::string> text = driver::decompileWithOptions(request::makeDecompileRequest(bytes, {.typeSystem = "none"}).value());
    ASSERT_TRUE(text.ok()) << text.error().message;
    const std::vector<std::string> lines = splitLines(*text);
    EXPECT_TRUE(containsInOrder(lines, c.lines)) << *text;
    for (const auto& [prefix, n] : c.counts) EXPECT_EQ(countStarting(lines, prefix), n) << prefix << "\n" << *text;
  }
}

// main: r0 = 1 captured by value by a child whose own closure assigns the
// upvalue; the compiler captures a written local by reference instead.
TEST(ClosureShapes, WrittenUpvalueHeldAsACopyGetsASnapshot) {
  bytecode::Proto main = testing::proto({ad(bytecode::op::LOADN, 0, 1), ad(bytecode::op::NEWCLOSURE, 1, 0), abc(bytecode::op::CAPTURE, 0, 0),
                               abc(bytecode::op::CALL, 1, 1, 1), abc(bytecode::op::RETURN, 0, 2)},
                              3);
  main.children = {1};
  bytecode::Proto child = testing::proto({ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::CAPTURE, 2, 0), abc(bytecode::op::CALL, 0, 1, 1),
                                abc(bytecode::op::GETUPVAL, 0, 0), abc(bytecode::op::RETURN, 0, 2)},
                               2);
  child.upvalues = 1;
  child.children = {2};
  bytecode::Proto grandchild = testing::proto({ad(bytecode::op::LOADN, 0, 5), abc(bytecode::op::SETUPVAL, 0, 0), abc(bytecode::op::RETURN, 0, 1)}, 1);
  grandchild.upvalues = 1;
  World w({main, child, grandchild});
  Result<text::Lines> lines = driver::emitPrototype(w.e, 0, true, 0, nullptr);
  ASSERT_TRUE(lines.ok()) << lines.error().message;
  const std::string text = joined(*lines);
  // The parent copies r0 for a child that writes it (through its own
  // closure); the child copies its upvalue for the grandchild that writes it,
  // and its own read still sees the parent's copy.
  EXPECT_TRUE(containsInOrder(splitLines(text), {"local r0_1 = r0", "local function r1()",
                                                 "    local r_up0_0 = r0_1", "        r_up0_0 = 5",
                                                 "    return r0_1"}))
      << text;
  EXPECT_EQ(text.find("r0_1 = 5"), std::string::npos) << text;
}

TEST(ClosureShapes, FreshNamesNeverMeetGlobals) {
  // A global of the generated form moves the prefix, so the fresh names
  // past the frame (from r10 on) cannot be the global's name.
  bytecode::Proto p = testing::proto({abc(bytecode::op::GETGLOBAL, 0, 0, 0), 0, abc(bytecode::op::RETURN, 0, 2)}, 10);
  p.constants = {bytecode::StringConstant{"r10"}};
  World w({p});
  EXPECT_EQ(w.e.prefix(), "_r");
  auto f = w.fn(expr::EmissionMode::normal, {}, 0, true);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->names().freshDeadRegName(), "_r10");
  EXPECT_EQ(f->names().freshDeadRegName(), "_r11");
}

// A by-reference capture of parameter r1, closed and written again: no do
// block can hold a parameter, so the driver emits again with r1 boxed, and
// the close gives r1 a fresh box.
TEST(ClosureShapes, UncoveredCaptureIsBoxedAndReboxedAtTheClose) {
  bytecode::Proto fn = testing::proto({ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::CAPTURE, 1, 1), abc(bytecode::op::CLOSEUPVALS, 1),
                             ad(bytecode::op::LOADN, 1, 2), abc(bytecode::op::RETURN, 0, 3)},
                            3, 2);
  fn.children = {1};
  bytecode::Proto child = testing::proto({abc(bytecode::op::GETUPVAL, 0, 0), abc(bytecode::op::RETURN, 0, 2)}, 1);
  child.upvalues = 1;
  World w({fn, child});
  Result<text::Lines> lines = driver::emitPrototype(w.e, 0, false, 0, nullptr);
  ASSERT_TRUE(lines.ok()) << lines.error().message;
  const std::vector<std::string> text = splitLines(joined(*lines));
  EXPECT_TRUE(containsInOrder(text, {"function(r0, r1)", "    r1 = {r1}", "    local r1_0 = r1", "    r1 = {r1[1]}",
                                     "        return r1_0[1]"}))
      << joined(*lines);
}

TEST(ClosureShapes, CloseUpvaluesOnlyReboxesOpenBoxedCaptures) {
  // r1 is captured by reference and boxed; the close at 3 starts at A.
  for (const int a : {1, 2}) {
    SCOPED_TRACE(a);
    bytecode::Proto main = testing::proto({ad(bytecode::op::LOADN, 1, 1), ad(bytecode::op::NEWCLOSURE, 0, 0), abc(bytecode::op::CAPTURE, 1, 1),
                                 abc(bytecode::op::CLOSEUPVALS, a), abc(bytecode::op::RETURN, 0, 2)},
                                3);
    main.children = {1};
    bytecode::Proto child = testing::proto({abc(bytecode::op::GETUPVAL, 0, 0), abc(bytecode::op::RETURN, 0, 2)}, 1);
    child.upvalues = 1;
    World w({main, child});
    driver::emissionDriver(w.e);
    auto f = w.fn(expr::EmissionMode::normal, regs({1}), 0, true);
    ASSERT_NE(f, nullptr);
    Result<text::Lines> lines = driver::emitWhole(*f);
    ASSERT_TRUE(lines.ok()) << lines.error().message;
    EXPECT_EQ(countStarting(*lines, "r1 = {r1[1]}"), a == 1 ? 1u : 0u) << joined(*lines);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::translate

// The function text assembly on small bodies in every mode: what is dropped,
// what is put in front, the header with its annotations, indentation, the
// exact-mode closing tag, and that every assembled function compiles.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "decompiler/expr/block.h"
#include "decompiler/expr/constant_folding.h"
#include "decompiler/function/function_fixture.h"
#include "decompiler/driver/emission_driver.h"
#include "decompiler/driver/function_finish.h"
#include "decompiler/function/function_state.h"
#include "support/line_markers.h"
#include "support/luau_tools.h"

namespace mordwyn::decompiler::function {
namespace {

using testing::abc;
using testing::ad;
using testing::local;
using testing::regs;
using testing::World;

// Small hand-written bodies are passed through finishFunction and the finished text is compared
// line for line. The cases() table pairs a prototype, a mode and a set of boxed registers with a
// body, a prologue and the wanted lines; one test runs them all and also compiles each result if
// the Luau tools are present. The remaining tests cover what depends on state set up before
// finishing: a stored return type, recorded nil loads, hoisted functions, and a body built by an
// expression block.
const std::string gap(text::lineGapSentinel);

// The body is taken by value and moved on, so a caller can pass the same constant lines to several
// finishes. The closed units are built anew from the function's own emitter on each call.
Result<text::Lines> finish(Function& fn, text::Lines body, const text::Lines& prologue) {
  return driver::finishFunction(fn, driver::closedUnits(fn.emitter()), std::move(body), prologue);
}
using testing::tag;

std::string joined(const text::Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The text as a script: a child function becomes the value of a local.
std::string asScript(const text::Lines& lines, bool main) {
  text::Lines real = text::stripLineGapSentinels(lines);
  // A bare "function(...) ... end" is an expression and not a statement in Luau, so it needs
  // something to be assigned to. The emptiness check matters because front() on an empty vector is
  // undefined.
  if (!main && !real.empty()) real.front() = "local f = " + real.front();
  return joined(real);
}

void expectCompiles(const text::Lines& lines, bool main) {
  if (!testing::luauToolsPresent()) return;  // the caller's test reports the skip
  const std::string script = asScript(lines, main);
  // The process id keeps test processes that run at the same time out of each other's directory.
  const auto scratch = std::filesystem::temp_directory_path() / ("mordwyn-finish-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  const testing::ToolRun run = testing::runLuauTool("luau-compile", "--null", script, scratch);
  std::error_code ec;
  // The overload with an error code does not throw on a file system error, so a failed cleanup
  // cannot hide the result of the compile.
  std::filesystem::remove_all(scratch, ec);
  EXPECT_EQ(run.status, 0) << run.output << "\n" << script;
}

struct Case {
  const char* name;
  bytecode::Proto proto;
  expr::EmissionMode mode = expr::EmissionMode::normal;
  // Registers whose value lives in element 1 of a table of their own, which is why the bodies
  // write r0[1] for them. A parameter is wrapped with its incoming value and another register
  // starts as an empty table.
  flow::RegMask boxed;
  bool main = false;
  bool exact = false;
  text::Lines body;
  text::Lines prologue;
  text::Lines want;
  // Helper names without the generated prefix: "multi" stands for r_multi in the body.
  std::vector<std::string> helpers = {};
};

// Two parameters and a variadic tail; the code reads parameter 1 only.
bytecode::Proto twoParams() {
  bytecode::Proto p = testing::proto({abc(bytecode::op::MOVE, 2, 1), abc(bytecode::op::RETURN, 0, 1)}, 4, 2);
  p.variadic = true;
  return p;
}

// The code touches no register, so in normal mode an unboxed parameter without a debug name is
// written _. That is judged from the bytecode and not from the body text: a case below has "if r0
// then" in its body and still expects function(_).
bytecode::Proto plain(int stack = 4, int params = 0) { return testing::proto({abc(bytecode::op::RETURN, 0, 1)}, stack, params); }

std::vector<Case> cases() {
  std::vector<Case> out;
  // The return counts as the last statement although two sentinels follow it. The first assignment
  // to r2 stands at the outer level, so the declaration is joined to it.
  out.push_back({"trailing return and sentinels dropped; untouched parameter written _",
                 twoParams(), expr::EmissionMode::normal, {}, false, false,
                 {"r2 = r1", "print(r2)", "return", gap, gap}, {},
                 {"function(_, r1, ...)", "    local r2 = r1", "    print(r2)", "end"}});
  // Two returns, and the one at the outer level is dropped. The other ends the function early from
  // inside the if, so removing it would change the program.
  out.push_back({"an indented return stays", plain(4, 1), expr::EmissionMode::normal, {}, false, false,
                 {"if r0 then", "    return", "end", "return"}, {},
                 {"function(_)", "    if r0 then", "        return", "    end", "end"}});
  out.push_back({"main: prologue first, never indented, no header", plain(), expr::EmissionMode::normal, {}, true, false,
                 {"print(1)", "return"}, {"local x = 1"}, {"local x = 1", "print(1)"}});
  // r0 arrives with a value and becomes {r0}; r2 has none and becomes {}. Both lines must precede
  // the body, which indexes the boxes at once.
  out.push_back({"normal boxes: a parameter re-boxed, a local made", plain(4, 1), expr::EmissionMode::normal, regs({0, 2}), false,
                 false, {"r2[1] = r0[1]"}, {},
                 {"function(r0)", "    r0 = {r0}", "    local r2 = {}", "    r2[1] = r0[1]", "end"}});
  // Slot 0 is a boxed parameter, slot 1 a plain one and slot 3 a box without a value. Register 2
  // is neither parameter nor box and gets no line.
  out.push_back({"table mode: the register table and its slots", plain(4, 2), expr::EmissionMode::table, regs({0, 3}), false,
                 false, {"print(r_registers[1], r_registers[3][1])"}, {},
                 {"function(r0, r1)", "    local r_registers = {}", "    r_registers[0] = {r0}",
                  "    r_registers[1] = r1", "    r_registers[3] = {}",
                  "    print(r_registers[1], r_registers[3][1])", "end"}});
  out.push_back({"table mode without boxes still has its table", plain(3), expr::EmissionMode::table, {}, true, false,
                 {"r_registers[2] = 1", "print(r_registers[2])"}, {},
                 {"local r_registers = {}", "r_registers[2] = 1", "print(r_registers[2])"}});
  // Without the semicolon Luau would read on from the line above, and "r0" followed by "(print)"
  // would become a call of r0.
  out.push_back({"a first statement in parentheses after the slots", plain(2, 1), expr::EmissionMode::table, {}, false, false,
                 {"(print)(r_registers[0])"}, {},
                 {"function(r0)", "    local r_registers = {}", "    r_registers[0] = r0",
                  "    ;(print)(r_registers[0])", "end"}});
  // The prologue brings its own register table, so none is added here. Its {r0} refers to the
  // parameter by name, so the header must say r0 and not _, though the code never reads it.
  out.push_back({"dispatch: the prologue holds the cells, parameters by name", plain(2, 1), expr::EmissionMode::dispatch, {},
                 false, false, {"print(r_registers[0][1])", "return"},
                 {"local r_registers = {{r0}, {}}", "local r_pc = 0; local r_top = 2"},
                 {"function(r0)", "    local r_registers = {{r0}, {}}", "    local r_pc = 0; local r_top = 2",
                  "    print(r_registers[0][1])", "end"}});
  {
    bytecode::Proto p = plain(3, 2);
    p.paramTypes = {"number", ""};
    // The debug name is what keeps the first parameter from being written _. The second has none.
    p.locVars = {local("count", 0, 0, 0)};
    out.push_back({"declared annotations; a named untouched parameter keeps its name", p, expr::EmissionMode::normal, {}, false,
                   false, {"print(1)"}, {}, {"function(count: number, _)", "    print(1)", "end"}});
  }
  {
    // The second RETURN cannot be reached from the first, so it stands for the end of the function
    // and its line, 7, is where the closing end belongs.
    bytecode::Proto p = testing::proto({abc(bytecode::op::RETURN, 0, 1), abc(bytecode::op::RETURN, 0, 1)}, 2);
    p.lineInfo = {3, 7};
    out.push_back({"exact: a body tag before the final return closes the function", p, expr::EmissionMode::normal, {}, false, true,
                   {tag(2), "print(1)", tag(40), "return"}, {},
                   {"function()", "    " + tag(2), "    print(1)", tag(40), "end"}});
    out.push_back({"exact: an unreachable final RETURN gives the closing line", p, expr::EmissionMode::normal, {}, false, true,
                   {tag(3), "print(1)"}, {}, {"function()", "    " + tag(3), "    print(1)", tag(7), "end"}});
  }
  {
    bytecode::Proto p = testing::proto({ad(bytecode::op::LOADN, 0, 1), abc(bytecode::op::CLOSEUPVALS, 0), abc(bytecode::op::RETURN, 0, 1)}, 2);
    p.lineInfo = {3, 5, 6};
    out.push_back({"exact: a reachable final RETURN gives no closing line", p, expr::EmissionMode::normal, {}, false, true,
                   {tag(3), "r0 = 1"}, {}, {"function()", "    " + tag(3), "    local r0 = 1", "end"}});
    out.push_back({"exact: the main function still takes the CLOSEUPVALS line", p, expr::EmissionMode::normal, {}, true, true,
                   {tag(3), "r0 = 1"}, {}, {tag(3), "local r0 = 1", tag(5)}});
  }
  // r1 is first assigned at the outer level and is declared right there. r4 is first assigned
  // inside the if, so a bare "local r4" goes in front of it. r0 is a parameter and r3 already has
  // its box line, so neither is declared again.
  out.push_back({"declared: helpers and unboxed locals, not parameters, boxes or table slots", plain(5, 1),
                 expr::EmissionMode::normal, regs({3}), true, false,
                 {"r_multi = table.pack(f(r0))", "r1 = r_multi[1]", "r3[1] = r1", "if r1 then", "    r4 = 2",
                  "    print(r4)", "end"},
                 {},
                 {"local r3 = {}", "local r_multi = table.pack(f(r0))", "local r1 = r_multi[1]", "r3[1] = r1",
                  "local r4", "if r1 then", "    r4 = 2", "    print(r4)", "end"},
                 {"multi"}});
  // r_registers[0] is a slot of the table and needs no declaration, while r_list is an ordinary
  // variable and would be a global without one.
  out.push_back({"table mode declares helpers only", plain(2), expr::EmissionMode::table, {}, true, false,
                 {"r_list = {}", "r_registers[0] = r_list"}, {},
                 {"local r_registers = {}", "local r_list = {}", "r_registers[0] = r_list"},
                 {"list"}});
  return out;
}

TEST(Finish, AssemblesBodiesInEveryMode) {
  const bool tools = testing::luauToolsPresent();
  for (Case& c : cases()) {
    SCOPED_TRACE(c.name);
    World w({c.proto});
    w.useExact(c.exact);
    auto f = w.fn(c.mode, c.boxed, 0, c.main);
    ASSERT_NE(f, nullptr);
    // Helpers have to be registered before the finish, which declares those that the body uses.
    for (const std::string& h : c.helpers) f->helper(h);
    auto got = finish(*f, c.body, c.prologue);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(*got, c.want);
    expectCompiles(*got, c.main);
  }
  // The skip comes after the loop, so the line comparisons have run even on a machine without the
  // tools.
  if (!tools) GTEST_SKIP() << "no Luau tools at ../shared/tools/luau/bin: the texts were not compiled";
}

TEST(Finish, ReturnAnnotationIsInferredOncePerPrototype) {
  bytecode::Proto p = plain(2, 1);
  p.paramTypes = {"string"};
  World w({p});
  auto f = w.fn();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(finish(*f, {"print(r0)"}, {}).value().front(), "function(_: string)");  // any: no annotation
  // The finish stored its inference: asking again infers nothing.
  const types::InferredType& stored = w.e.returnType(0, []() -> types::InferredType {
    ADD_FAILURE() << "inferred a second time";
    return {};
  });
  EXPECT_EQ(stored.kind, types::TypeKind::Any);

  struct Typed {
    types::InferredType type;
    const char* header;
  };
  // The flag makes the type optional. For a function type the whole type needs parentheses, since
  // a question mark at the very end would apply to the return type alone.
  const Typed typed[] = {
      {{types::TypeKind::Number, false, {}}, "function(_: string): number"},
      {{types::TypeKind::Function, true, {}}, "function(_: string): ((...any) -> ...any)?"},
      {{types::TypeKind::Named, true, "Part"}, "function(_: string): Part?"},
  };
  for (const Typed& t : typed) {
    World later({p});
    later.e.returnType(0, [&] { return t.type; });  // what an earlier attempt stored
    auto again = later.fn();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(finish(*again, {"print(r0)"}, {}).value().front(), t.header);
  }

  // Neither parameter types nor the native flag: no inference at all.
  World bare({plain(2, 1)});
  auto g = bare.fn();
  ASSERT_NE(g, nullptr);
  // A number type is stored, yet the header stays bare: the stored type is not consulted for a
  // prototype that gives no reason to annotate.
  bare.e.returnType(0, [] { return types::InferredType{types::TypeKind::Number, false, {}}; });
  EXPECT_EQ(finish(*g, {"print(r0)"}, {}).value().front(), "function(_)");

  // The native flag alone asks; exact mode never annotates.
  bytecode::Proto native = plain(1);
  native.flags = 4;
  World n({native});
  n.e.returnType(0, [] { return types::InferredType{types::TypeKind::Boolean, false, {}}; });
  EXPECT_EQ(finish(*n.fn(), {}, {}).value().front(), "function(): boolean");
  // The same prototype is finished again with a boolean type on offer, so the missing annotation
  // is due to exact mode alone.
  n.useExact(true);
  n.e.returnType(0, [] { return types::InferredType{types::TypeKind::Boolean, false, {}}; });
  EXPECT_EQ(finish(*n.fn(), {}, {}).value().front(), "function()");
}

// A parameter written _ still carries its declared type, and exact mode, which leaves out return
// annotations, keeps this one.
TEST(Finish, DeclaredParameterTypesInBothModes) {
  bytecode::Proto p = plain(2, 1);
  p.paramTypes = {"number"};
  World w({p});
  auto f = w.fn();
  ASSERT_NE(f, nullptr);
  // The facts resolve the declared types when nothing better is found.
  EXPECT_EQ(finish(*f, {}, {}).value().front(), "function(_: number)");
  w.useExact(true);
  EXPECT_EQ(finish(*w.fn(), {}, {}).value().front(), "function(_: number)");
}

TEST(Finish, BareDeclarationsOfOneLoadNilShareALine) {
  World w({plain(4)});
  const text::Lines body = {"r1 = nil", "r2 = nil", "r3 = nil", "print(r1, r2, r3)"};
  auto f = w.fn(expr::EmissionMode::normal, {}, 0, true);
  ASSERT_NE(f, nullptr);
  f->helper("list");  // declared only where the body uses it: here never
  // The number recorded with each name decides the grouping: r1 and r2 share 7 and are declared
  // together, while r3 has 0 and gets its own line. The "= nil" is dropped because a bare local
  // already starts as nil.
  for (const auto& [name, line] : {std::pair{"r1", 7}, std::pair{"r2", 7}, std::pair{"r3", 0}})
    f->recordFirstLoadNil(name, line);
  EXPECT_EQ(finish(*f, body, {}).value(), (text::Lines{"local r1, r2", "local r3", "print(r1, r2, r3)"}));

  w.useExact(true);  // exact mode keeps one declaration per line
  auto g = w.fn(expr::EmissionMode::normal, {}, 0, true);
  ASSERT_NE(g, nullptr);
  g->recordFirstLoadNil("r1", 7);
  g->recordFirstLoadNil("r2", 7);
  EXPECT_EQ(finish(*g, body, {}).value(), (text::Lines{"local r1", "local r2", "local r3", "print(r1, r2, r3)"}));
}

TEST(Finish, HoistedFunctionsFollowThePrologue) {
  World w({plain(2)});
  auto f = w.fn(expr::EmissionMode::normal, {}, 0, true);
  ASSERT_NE(f, nullptr);
  // Hoisted texts come out in the order of the calls, so b precedes a; they are not sorted by
  // name.
  f->ledger().hoist("b", {"local function b()", "end"});
  f->ledger().hoist("a", {"local function a()", "    return 1", "end"});
  f->ledger().hoist("b", {"local function b()", "    return 2", "end"});  // the first text for a name stays
  const text::Lines got = finish(*f, {"print(a, b)"}, {"local p = 0"}).value();
  EXPECT_EQ(got, (text::Lines{"local p = 0", "local function b()", "end", "local function a()", "    return 1", "end",
                        "print(a, b)"}));
  expectCompiles(got, true);
}

// The block is filled through its own calls and not with ready lines, so this checks that the mode
// decides how a definition of register 0 is written. The dispatch text has no register table
// because that mode expects it in the prologue, which is empty here.
TEST(Finish, StatementBlockLinesThroughTheFunctionState) {
  // 0 r0 = 5 (the local count); 1 r1 = r0; 2 return
  bytecode::Proto p = testing::proto({ad(bytecode::op::LOADN, 0, 5), abc(bytecode::op::MOVE, 1, 0), abc(bytecode::op::RETURN, 0, 1)}, 2);
  p.locVars = {local("count", 1, 0, 0)};
  World w({p});
  struct Mode {
    expr::EmissionMode mode;
    text::Lines want;
  };
  const Mode modes[] = {
      {expr::EmissionMode::normal, {"local count = 5", "print(count)"}},
      {expr::EmissionMode::table, {"local r_registers = {}", "r_registers[0] = 5", "print(count)"}},
      {expr::EmissionMode::dispatch, {"r_registers[0][1] = 5", "print(count)"}},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(static_cast<int>(m.mode));
    auto f = w.fn(m.mode, {}, 0, true);
    ASSERT_NE(f, nullptr);
    expr::Block b = expr::newBlock(*f, 0, 3);
    ASSERT_TRUE(b.define(0, expr::literalValue("5"), 0).ok());
    // The definition may still be held back at this point. Flushing it puts its line ahead of the
    // print, and flushing is skipped where nothing is pending.
    if (b.hasPending(0)) {
      ASSERT_TRUE(b.flush(0).ok());  // the dispatch form writes at once
    }
    ASSERT_TRUE(b.statement("print(count)", {}).ok());
    auto text = finish(*f, b.lines(), {});
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(*text, m.want);
    // The text is compiled and not run, so names it never declares, such as r_registers in the
    // dispatch form, pass as globals.
    expectCompiles(*text, true);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::function

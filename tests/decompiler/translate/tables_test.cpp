// Table constructors, keyed and list stores, compound assignments and
// function statements: small programs compiled with the Luau compiler and
// emitted before the whole-script passes, and hand-assembled functions for
// the shapes the compiler does not produce on its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/driver/emit_function.h"
#include "decompiler/flow/facts_code.h"
#include "decompiler/function/function_fixture.h"
#include "support/luau_tools.h"
#include "decompiler/text/line_model.h"
#include "decompiler/translate/translate.h"
#include "text_shape.h"

namespace mordwyn::testing {
namespace {

namespace fs = std::filesystem;

// The main function's lines of `source`, compiled with `options`, before the
// whole-script passes, or the error.
std::string emitMain(const std::string& source, const std::string& options, bool exact, const fs::path& scratch) {
  // The compiler's output is the binary bytecode itself, which is why it is copied into a byte
  // vector below before parsing.
  const ToolRun compiled = runLuauTool("luau-compile", "--binary " + options, source, scratch);
  // Failures come back as ordinary text, so the caller's search for an expected text fails and
  // prints the message. A case that listed only absent texts would pass on such a message, so each
  // case needs at least one expected text.
  if (compiled.status != 0) return "compile failed: " + compiled.output;
  const std::vector<std::uint8_t> bytes(compiled.output.begin(), compiled.output.end());
  auto bc = decompiler::bytecode::parseBytecode(bytes);
  if (!bc.ok()) return "error: " + bc.error().message;
  decompiler::request::DecompileRequest request = decompiler::request::defaultDecompileRequest(decompiler::request::OpcodeEncoding::standard);
  request.types = {};
  request.exact = exact;
  decompiler::function::Emitter e = decompiler::function::newEmitter(*bc, request);
  // Passing true for the main function gives bare statements, with no `function(...)` line around
  // them, so the expected texts can start at the left margin.
  auto lines = decompiler::driver::emitPrototype(e, bc->main, true, 0, nullptr);
  if (!lines.ok()) return "error: " + lines.error().message;
  // The leading newline lets an expected text such as `\nx += 1\n` match the very first line too,
  // while still requiring that the statement starts its line.
  std::string text = "\n";
  for (const std::string& l : *lines) text += l + "\n";
  return text;
}

// Each expected text is searched for on its own, so a case checks presence but not the order of
// its texts. A `$` in them stands where the output has a name that the emitter chose.
struct CompiledCase {
  const char* what;
  const char* options;
  // This is a pointer and not a copy. ListStoreStatementsKeepMultiLineValues passes `c_str()` of
  // local strings, which must live until runCompiled returns.
  const char* source;
  std::vector<std::string> expected;
  std::vector<std::string> absent = {};
  // The last two members have defaults, so an exact case with nothing to rule out has to write
  // `{}` for absent before its `true`.
  bool exact = false;
};

void runCompiled(const std::vector<CompiledCase>& cases, const char* scratchName) {
  // The process id keeps two test processes that run at the same time out of each other's scratch
  // directory, and the name keeps the tests of one process apart.
  const fs::path scratch = fs::temp_directory_path() / (scratchName + std::to_string(::getpid()));
  fs::create_directories(scratch);
  for (const CompiledCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = emitMain(c.source, c.options, c.exact, scratch);
    // EXPECT and not ASSERT: a failed text is reported, the other cases still run, and the loop
    // reaches the cleanup below it.
    for (const std::string& want : c.expected) EXPECT_TRUE(containsShape(text, want)) << want << "\nin:\n" << text;
    for (const std::string& not_ : c.absent) EXPECT_FALSE(containsShape(text, not_)) << not_ << "\nin:\n" << text;
  }
  // The error_code overload does not throw, so a directory that cannot be removed does not fail
  // the test.
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

// With `-g0` there are no source lines, so the entry count decides the layout: three entries share
// a line, four get a line each. A last positional call that gives one result needs its
// parentheses, since a bare `tostring(3)` there would pass on all its results. The 18-entry case
// spans more than one list store, and `[17] =` would show the later batch written as statements.
TEST(Tables, CompiledConstructors) {
  // Only the tests that compile source need the tools; without them these are reported as skipped,
  // while the tests on assembled functions still run.
  if (!luauToolsPresent()) GTEST_SKIP() << "no Luau tools at ../shared/tools/luau/bin: nothing to compile";
  runCompiled(
      {
          {"template filled by field stores", "-O2 -g0",
           "local t = {a = tostring(1), b = tostring(2)}\nprint(t)\n", {"{a = tostring(1), b = tostring(2)}"}},
          {"template with a key that is no identifier", "-O2 -g0",
           "local t = {[\"a b\"] = tostring(1), x = tostring(2)}\nprint(t)\n",
           {"{[\"a b\"] = tostring(1), x = tostring(2)}"}},
          {"list of three on one line; a last one-result call keeps its parentheses", "-O2 -g0",
           "local t = {tostring(1), tostring(2), tostring(3)}\nprint(t)\n", {"{tostring(1), tostring(2), (tostring(3))}"}},
          {"four entries go on their own lines", "-O2 -g0",
           "local t = {tostring(1), tostring(2), tostring(3), tostring(4)}\nprint(t)\n",
           {"{\n    tostring(1),\n    tostring(2),\n    tostring(3),\n    (tostring(4)),\n}"}},
          {"an open call list closes the constructor unparenthesised", "-O2 -g0",
           "local t = {tostring(1), string.byte(\"abc\", 1, -1)}\nprint(t)\n",
           {"{tostring(1), string.byte(\"abc\", 1, -1)}"}},
          {"a single result as last entry keeps its parentheses, under a label none", "-O2 -g0",
           "local t = {tostring(1), (string.byte(\"abc\", 1, -1))}\nlocal u = {x = tostring(1)}\nprint(t, u)\n",
           {"{tostring(1), (string.byte(\"abc\", 1, -1))}", "{x = tostring(1)}"}},
          {"a long list continues over several list stores", "-O2 -g0",
           "local t = {tostring(1), tostring(2), tostring(3), tostring(4), tostring(5), tostring(6), tostring(7),\n"
           "  tostring(8), tostring(9), tostring(10), tostring(11), tostring(12), tostring(13), tostring(14),\n"
           "  tostring(15), tostring(16), tostring(17), tostring(18)}\nprint(t)\n",
           {"    tostring(16),\n    tostring(17),\n    (tostring(18)),\n}"}, {"[17] ="}},
          {"entries on separate source lines go multi-line", "-O2 -g1",
           "local t = {\n  a = tostring(1),\n  b = tostring(2),\n}\nprint(t)\n",
           {"{\n    a = tostring(1),\n    b = tostring(2),\n}"}},
          {"a store to a key already present becomes a statement", "-O2 -g0",
           "local t = {a = tostring(1)}\nt.a = tostring(2)\nprint(t)\n", {"{a = tostring(1)}", "\n$.a = tostring(2)\n"}},
          {"a table stored into itself is a statement", "-O2 -g0", "local t = {}\nt.me = t\nprint(t.me == t)\n",
           {"local $ = {}\n", "\n$.me = $\n"}},
          {"a computed key enters before any positional entry", "-O2 -g0",
           "local k = tostring(1)\nlocal t = {[k] = tostring(2), tostring(3)}\nprint(t)\n",
           {"{[tostring(1)] = tostring(2), (tostring(3))}"}},
          {"exact mode tags every entry with its line", "-O2 -g1",
           "local t = {\n  a = tostring(1),\n\n  b = tostring(2),\n}\nprint(t)\n",
           {"{\n    " + decompiler::text::makeExactLineTag(2) + "\n    a = tostring(1),\n    " +
            decompiler::text::makeExactLineTag(4) + "\n    b = tostring(2),\n}"},
           {},
           true},
          // -O0 loads each key and stores it with SETTABLE: in exact mode the
          // fields fill the template on their lines, and the function keeps
          // the name its field gives it.
          {"exact mode fills an -O0 template from its keyed stores", "-O0 -g1",
           "local t = {\n  name = \"x\",\n  run = function(a)\n    return a\n  end,\n}\nprint(t)\n",
           {"{\n    " + decompiler::text::makeExactLineTag(2) + "\n    name = \"x\",\n    " +
            decompiler::text::makeExactLineTag(3) + "\n    run = function($)"},
           {"[\"name\"]", "name = 0"},
           true},
          {"normal mode keeps them statements after the template", "-O0 -g1",
           "local t = {\n  name = \"x\",\n  run = function(a)\n    return a\n  end,\n}\nprint(t)\n",
           {"{name = 0, run = 0}", "$[\"name\"] = \"x\""}},
      },
      "mordwyn-tables-");
}

// Entries stored one by one after the table was written out: a function
// entry keeps its marker lines and every line after them.
TEST(Tables, ListStoreStatementsKeepMultiLineValues) {
  if (!luauToolsPresent()) GTEST_SKIP() << "no Luau tools at ../shared/tools/luau/bin: nothing to compile";
  // The first entry is an `and` expression. At `-O0` the table is expected to be written out
  // already when the function is stored, so the second entry appears as `$[2] =` instead of inside
  // the braces.
  const std::string indexed =
      "local t = {false and (tostring(tostring(1)) == tostring(2)), function()\n"
      "  print(\"one\")\n\n  print(\"two\")\nend}\nt[2]()\n";
  // The added `select` call is last and has an open number of results, so the list cannot be
  // written as one indexed statement per entry. It is expected as a `table.pack` call that takes
  // the first entry from the name holding it.
  const std::string packed =
      "local t = {false and (tostring(tostring(1)) == tostring(2)), function()\n"
      "  print(\"one\")\n\n  print(\"two\")\nend, select(2, \"a\", \"b\")}\nt[2]()\n";
  const std::string gap = "\n    " + std::string(decompiler::text::lineGapSentinel) + "\n";
  const std::string tag4 = "\n    " + decompiler::text::makeExactLineTag(4) + "\n";
  const std::string tag5 = "\n" + decompiler::text::makeExactLineTag(5) + "\n";
  runCompiled(
      {
          {"an indexed store", "-O0 -g1", indexed.c_str(),
           {"\n$[2] = function()\n    print(\"one\")" + gap + "    print(\"two\")\nend\n"}},
          {"an indexed store, exact", "-O0 -g1", indexed.c_str(),
           {"\n$[2] = function()\n", "    print(\"one\")" + tag4 + "    print(\"two\")" + tag5 + "end\n"}, {}, true},
          {"a packed list", "-O0 -g2", packed.c_str(),
           {"$ = table.pack($, function()\n    print(\"one\")" + gap +
            "    print(\"two\")\nend, select(2, \"a\", \"b\"))\n"}},
      },
      "mordwyn-table-lines-");
}

// A compound form is right only when the target is the whole left operand. `x - y - z` groups as
// `(x - y) - z`, so `x -= y - z` would change the value: with 10, 3 and 2 the source gives 5 and
// the compound 9. Concatenation groups to the right, so in `s .. a .. b` the left operand is `s`
// alone and `..=` keeps the rest of the chain.
TEST(Tables, CompiledAssignmentForms) {
  if (!luauToolsPresent()) GTEST_SKIP() << "no Luau tools at ../shared/tools/luau/bin: nothing to compile";
  runCompiled(
      {
          {"global arithmetic update", "-O2 -g0", "x = tonumber('1')\nx = x + 1\nprint(x)\n", {"\nx += 1\n"}},
          {"concatenation update keeps the rest of the chain", "-O2 -g0",
           "s = tostring(1)\ns = s .. tostring(2) .. tostring(3)\nprint(s)\n", {"\ns ..= tostring(2) .. tostring(3)\n"}},
          {"left operand that is not the target", "-O2 -g0", "x = tonumber('1')\nx = 1 + x\nprint(x)\n",
           {"\nx = 1 + x\n"}, {"+="}},
          {"left operand that is itself an operation", "-O2 -g0",
           "x, y, z = tonumber('1'), tonumber('2'), tonumber('3')\nx = x - y - z\nprint(x)\n", {"\nx = x - y - z\n"},
           {"-="}},
          {"field update of a global table on one line", "-O2 -g1", "t = {f = tonumber('1')}\nt.f = t.f * 2\nprint(t.f)\n",
           {"\nt.f *= 2\n"}},
          {"compound field update of a global table shares its base", "-O2 -g1",
           "t = {f = tonumber('1')}\nt.f *= 2\nprint(t.f)\n", {"\nt.f *= 2\n"}, {"local"}},
          {"update of another field", "-O2 -g1", "t = {f = 1, g = tonumber('1')}\nt.f = t.g + 1\nprint(t.f)\n",
           {"t.f = t.g + 1"}, {"+="}},
          {"update of a nested field", "-O2 -g1", "t = {f = {g = tonumber('1')}}\nt.f.g = t.f.g + 1\nprint(t.f.g)\n",
           {"t.f.g + 1"}, {"+="}},
          {"function into a global", "-O2 -g1", "function f(a) return a end\nprint(f(1))\n", {"\nfunction f($)"}},
          {"function into a dotted field", "-O2 -g2", "local M = {}\nfunction M.run(a) return a end\nprint(M.run(1))\n",
           {"\nfunction $.run(a)"}},
          {"native function into a dotted field", "-O2 -g2",
           "local M = {}\n@native function M.run(a) return a end\nprint(M.run(1))\n", {"\n@native function $.run(a)"}},
          {"function into an indexed slot stays an assignment", "-O2 -g2",
           "local a = {}\na[1] = function(x) return x end\nprint(a[1](1))\n", {"[1] = function($)"},
           {"function $[1]"}},
          {"exact mode: an anonymous function stays an assignment", "-O2 -g2",
           "local M = {}\nM.run = function(a) return a end\nprint(M.run(1))\n", {".run = function("}, {"function $.run"},
           true},
      },
      "mordwyn-assignments-");
}

// Constants of the assembled functions, by index: strings, two numbers, two
// templates; laterLineStore appends field names.
enum : int { kT, kF, kX, kAB, kField, kPrint, kFn, kU, kG, kTwo, kFive, kTemplate3, kTemplate2, kMoreFields };
// The names are all different because a repeated key would turn its store into a statement,
// whatever the rule under test says.
constexpr const char* kFieldNames[] = {"k0",  "k1",  "k2",  "k3",  "k4",  "k5",  "k6",  "k7",  "k8",  "k9",
                                       "k10", "k11", "k12", "k13", "k14", "k15", "k16", "k17", "k18", "k19"};

// Makes a variadic function with a frame of eight registers, r0 to r7, and the shared constants.
// The push order below must match the enum above, because the code words name constants by index:
// nine strings take 0 to 8, the numbers 9 and 10, the templates 11 and 12.
Proto assembled(std::vector<std::uint32_t> code, std::vector<std::int64_t> lines = {}) {
  Proto p = proto(std::move(code), 8);
  p.variadic = true;
  for (std::string_view s : {"t", "f", "x", "a b", "field", "print", "fn", "u", "g"})
    p.constants.push_back(decompiler::bytecode::StringConstant{s});
  p.constants.push_back(decompiler::bytecode::NumberConstant{2});
  p.constants.push_back(decompiler::bytecode::NumberConstant{5});
  // {x = 0, ["a b"] = 0, [5] = 5} and {x = 0, [5] = 5}
  p.constants.push_back(decompiler::bytecode::TableConstant{{{kX, -1}, {kAB, -1}, {kFive, kFive}}});
  // Each pair holds the constant index of a key and that of its value. A value of -1 means that
  // the template has none, and it prints as the placeholder 0: `{kX, -1}` gives `x = 0`, and
  // `{kFive, kFive}` gives `[5] = 5`.
  p.constants.push_back(decompiler::bytecode::TableConstant{{{kX, -1}, {kFive, kFive}}});
  // Left empty, the function has no line information. Otherwise there is one entry for each code
  // word, AUX words included, so that both vectors use the same index.
  p.lineInfo = std::move(lines);
  return p;
}

std::string joined(const decompiler::text::Lines& lines) {
  std::string text = "\n";
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// NEWTABLE is followed by an AUX word, so each use of this helper needs one more word after it,
// here 0.
std::uint32_t newtable(int a) { return abc(op::NEWTABLE, a, 0, 0); }
std::uint32_t loadn(int a, int n) { return ad(op::LOADN, a, n); }
// The count operand is one more than the number of values: `ret(0, 2)` returns r0 and `ret(0, 1)`
// returns nothing.
std::uint32_t ret(int a, int b) { return abc(op::RETURN, a, b); }

// While a table is still being built, a store that fits becomes an entry and the table can be
// returned as one expression. A store that does not fit makes the emitter write the table to
// `local r0` first, then the store as a statement. Templates fill in key order only: after `"a b"`
// has been stored, a store to the earlier `x` becomes `r0.x = 2`.
TEST(Tables, AssembledStores) {
  struct Case {
    const char* what;
    // SETLIST takes the table, the first source register and the value count plus one, with the
    // first index in its AUX word; a count operand of 0 takes the open results of the call before
    // it. SETTABLEKS takes the value register before the table register, with the key's constant
    // index in its AUX word.
    std::vector<std::uint32_t> code;
    std::vector<std::string> expected;
    // `*=` is ruled out where read and store differ. In one case `f` is read but `g` is stored; in
    // the other r0 is loaded with `u` in between, and `u.f *= 2` would read `u.f` where the code
    // read `t.f`.
    std::vector<std::string> absent = {};
  };
  // The first two cases differ in the second store's index. After r1 and r2 go to 1 and 2, a store
  // at 3 continues the list and gives `{1, 2, 3}`; a store at 5 leaves 3 and 4 empty, which
  // positional entries cannot express, so `r0[5]` and `r0[6]` are written as statements.
  const std::vector<Case> cases = {
      {"list stores continuing at their index",
       {newtable(0), 0, loadn(1, 1), loadn(2, 2), abc(op::SETLIST, 0, 1, 3), 1, loadn(1, 3), abc(op::SETLIST, 0, 1, 2), 3,
        ret(0, 2)},
       {"return {1, 2, 3}"}},
      {"a list store past a gap writes indexed statements",
       {newtable(0), 0, loadn(1, 1), loadn(2, 2), abc(op::SETLIST, 0, 1, 3), 1, loadn(1, 5), loadn(2, 6),
        abc(op::SETLIST, 0, 1, 3), 5, ret(0, 2)},
       {"local r0 = {1, 2}\n", "\nr0[5] = 5\nr0[6] = 6\n"}},
      {"an open call list ends the constructor; a later field store is a statement",
       {newtable(0), 0, abc(op::GETGLOBAL, 1), kF, abc(op::CALL, 1, 1, 0), abc(op::SETLIST, 0, 1, 0), 1, loadn(1, 9),
        abc(op::SETTABLEKS, 1, 0), kX, ret(0, 2)},
       {"local r0 = {f()}\n", "\nr0.x = 9\n"}},
      {"an open call list into a table that is not being built",
       {abc(op::GETGLOBAL, 0), kT, abc(op::GETGLOBAL, 1), kF, abc(op::CALL, 1, 1, 0), abc(op::SETLIST, 0, 1, 0), 4,
        ret(0, 1)},
       {"r_list = table.pack(f())\ntable.move(r_list, 1, r_list.n, 4, r0)\n"}},
      {"a table stored into itself",
       {newtable(0), 0, abc(op::SETTABLEKS, 0, 0), kX, ret(0, 2)}, {"local r0 = {}\n", "\nr0.x = r0\n"}},
      {"a computed key after a positional entry",
       {newtable(0), 0, loadn(1, 1), abc(op::SETLIST, 0, 1, 2), 1, abc(op::GETGLOBAL, 1), kG, loadn(2, 2),
        abc(op::SETTABLE, 2, 0, 1), ret(0, 2)},
       {"local r0 = {1}\n", "\nr0[g] = 2\n"}},
      {"a computed key before any positional entry",
       {newtable(0), 0, abc(op::GETGLOBAL, 1), kG, loadn(2, 2), abc(op::SETTABLE, 2, 0, 1), loadn(1, 1),
        abc(op::SETLIST, 0, 1, 2), 1, ret(0, 2)},
       {"return {[g] = 2, 1}"}},
      {"a repeated key",
       {newtable(0), 0, loadn(1, 1), abc(op::SETTABLEKS, 1, 0), kX, loadn(1, 2), abc(op::SETTABLEKS, 1, 0), kX,
        ret(0, 2)},
       {"local r0 = {x = 1}\n", "\nr0.x = 2\n"}},
      {"numbered stores",
       {newtable(0), 0, loadn(1, 1), abc(op::SETTABLEN, 1, 0, 1), ret(0, 2)}, {"return {[2] = 1}"}},
      {"a template keeps unfilled placeholders and is filled forward only",
       {ad(op::DUPTABLE, 0, kTemplate3), loadn(1, 1), abc(op::SETTABLEKS, 1, 0), kAB, loadn(1, 2),
        abc(op::SETTABLEKS, 1, 0), kX, ret(0, 2)},
       {"local r0 = {x = 0, [\"a b\"] = 1, [5] = 5}\n", "\nr0.x = 2\n"}},
      {"a template filled in its own order",
       {ad(op::DUPTABLE, 0, kTemplate3), loadn(1, 1), abc(op::SETTABLEKS, 1, 0), kX, loadn(1, 2),
        abc(op::SETTABLEKS, 1, 0), kAB, ret(0, 2)},
       {"return {x = 1, [\"a b\"] = 2, [5] = 5}"}},
      {"a userdata field store names its key by the low 16 bits",
       {abc(op::GETGLOBAL, 0), kU, loadn(1, 7), abc(op::SETUDATAKS, 1, 0), (1 << 16) | kField, ret(0, 1)},
       {"\nu.field = 7\n"}},
      {"a field update of a pending global shares the base with its store",
       {abc(op::GETGLOBAL, 0), kT, abc(op::GETTABLEKS, 1, 0), kF, abc(op::MULK, 1, 1, kTwo),
        abc(op::SETTABLEKS, 1, 0), kF, ret(0, 1)},
       {"\nt.f *= 2\n"}, {"local"}},
      {"the update's store goes to another field",
       {abc(op::GETGLOBAL, 0), kT, abc(op::GETTABLEKS, 1, 0), kF, abc(op::MULK, 1, 1, kTwo),
        abc(op::SETTABLEKS, 1, 0), kG, ret(0, 1)},
       {"r0.g = r0.f * 2"}, {"*="}},
      {"the base register is loaded again before the store",
       {abc(op::GETGLOBAL, 0), kT, abc(op::GETTABLEKS, 1, 0), kF, abc(op::MULK, 1, 1, kTwo), abc(op::GETGLOBAL, 0),
        kU, abc(op::SETTABLEKS, 1, 0), kF, ret(0, 1)},
       {"t.f * 2", "\nu.f = "}, {"*="}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w(std::vector<Proto>{assembled(c.code)});
    auto lines = decompiler::driver::emitPrototype(w.e, 0, true, 0, nullptr);
    // ASSERT leaves the whole test, so a case that cannot be emitted also ends the cases after it.
    ASSERT_TRUE(lines.ok()) << lines.error().message;
    const std::string text = joined(*lines);
    for (const std::string& want : c.expected) EXPECT_TRUE(containsShape(text, want)) << want << "\nin:\n" << text;
    for (const std::string& not_ : c.absent) EXPECT_FALSE(containsShape(text, not_)) << not_ << "\nin:\n" << text;
  }
}

// Code words with the source line of each (an AUX word takes the line of its
// instruction).
struct Word {
  std::uint32_t word;
  int line;
};

// Pairing each word with its line in the source of a test keeps the two vectors equally long,
// which a hand-written pair of lists would not ensure.
Proto withLines(std::initializer_list<Word> words) {
  std::vector<std::uint32_t> code;
  std::vector<std::int64_t> lines;
  for (const Word& w : words) {
    code.push_back(w.word);
    lines.push_back(w.line);
  }
  return assembled(std::move(code), std::move(lines));
}

// Returns an error as text, as emitMain does, so that callers can search the result without
// checking a status first. It does not settle the optimisation level.
std::string emitted(Proto p, bool exact) {
  World w(std::vector<Proto>{std::move(p)});
  w.useExact(exact);
  auto lines = decompiler::driver::emitPrototype(w.e, 0, true, 0, nullptr);
  return lines.ok() ? joined(*lines) : "error: " + lines.error().message;
}

// A constructor opened on line 1 whose field x is stored on line 2, then
// the table printed (`hint`: NEWTABLE's hash size operand).
Proto laterLineStore(int hint, int extraStores = 0) {
  // The constructor takes words 0 and 1, and the store of `x` takes words 2 to 4. The table and
  // its first field are thus on different lines, which is what the folding rules are tested on.
  std::vector<Word> words{{abc(op::NEWTABLE, 0, hint, 0), 1}, {0, 1}, {loadn(1, 1), 2}, {abc(op::SETTABLEKS, 1, 0), 2},
                          {kX, 2}};
  // Each round loads r1 again and stores it under a new key, starting at constant 13. There are
  // twenty names, so extraStores must not exceed 20.
  for (int i = 0; i < extraStores; ++i) {
    words.push_back({loadn(1, i), 3});
    words.push_back({abc(op::SETTABLEKS, 1, 0), 3});
    words.push_back({static_cast<std::uint32_t>(kMoreFields + i), 3});
  }
  // The table is used once more by `print(r0)`. The GETGLOBAL here is also what lets an emitter
  // with an unsettled level take the code for level 0.
  for (Word w : {Word{abc(op::GETGLOBAL, 1), 4}, Word{kPrint, 4}, Word{abc(op::MOVE, 2, 0), 4},
                 Word{abc(op::CALL, 1, 2, 1), 4}, Word{ret(0, 1), 5}})
    words.push_back(w);
  std::vector<std::uint32_t> code;
  std::vector<std::int64_t> lines;
  for (const Word& w : words) {
    code.push_back(w.word);
    lines.push_back(w.line);
  }
  Proto p = assembled(std::move(code), std::move(lines));
  // The names must be appended after assembled has pushed its own constants, because kMoreFields
  // is the first index past those. All twenty are added whatever extraStores is.
  for (int i = 0; i < 20; ++i) p.constants.push_back(decompiler::bytecode::StringConstant{kFieldNames[i]});
  return p;
}

// In normal mode a nonzero hash hint is enough to fold a store from a later line. In exact mode a
// hint of 1 is not: the store folds with more than sixteen field stores, with the larger hint 5,
// or in unoptimised code. Since `x` itself is one store, 16 extra stores make seventeen and 15
// make sixteen.
TEST(Tables, StoresOnLaterLines) {
  struct Case {
    const char* what;
    Proto p;
    bool exact;
    bool folded;
    // Set to false in one case only, where the emitter has to find the level by itself; that case
    // is otherwise the same as the one with a size hint in exact mode.
    bool levelSettled = true;
  };
  Proto named = laterLineStore(10);
  // Word 2 is the first after NEWTABLE and its AUX word, so the local starts before the store of
  // `x`. The hint of 10 would otherwise let the store fold, so the statement expected here comes
  // from the local record.
  named.locVars.push_back(local("t", 2, 20, 0));
  const Case cases[] = {
      {"no size hint: the store is a statement", laterLineStore(0), false, false},
      {"a size hint: folded in normal mode", laterLineStore(1), false, true},
      {"a size hint: a statement in exact mode", laterLineStore(1), true, false},
      {"exact mode: seventeen field stores fold", laterLineStore(1, 16), true, true},
      {"exact mode: sixteen do not", laterLineStore(1, 15), true, false},
      {"exact mode: a large hash hint folds", laterLineStore(5), true, true},
      {"exact mode: code that is certainly unoptimised folds", laterLineStore(1), true, true, false},
      {"a local record starting after the constructor", named, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w(std::vector<Proto>{c.p});
    w.useExact(c.exact);
    // The decompile entry settles the level before emitting; an emitter made
    // elsewhere scans the bytecode itself (a GETGLOBAL of a global nothing
    // writes, and no optimised opcode, mark level 0).
    if (c.levelSettled) w.e.settleOptimizeLevel(false);
    auto lines = decompiler::driver::emitPrototype(w.e, 0, true, 0, nullptr);
    ASSERT_TRUE(lines.ok()) << lines.error().message;
    const std::string text = joined(*lines);
    // The two checks are opposites: the field must appear in exactly one of the two places, so
    // output that lost the store or wrote it twice fails.
    EXPECT_EQ(containsShape(text, "    x = 1,\n"), c.folded) << text;
    EXPECT_EQ(containsShape(text, "\n$.x = 1\n"), !c.folded) << text;
  }
}

TEST(Tables, TemplateLayoutFromTheNextLine) {
  struct Case {
    const char* what;
    Proto p;
    bool multiLine;
  };
  auto alone = [](int nextLine) {
    return withLines({{ad(op::DUPTABLE, 0, kTemplate2), 10}, {ret(0, 2), nextLine}});
  };
  const Case cases[] = {
      {"next instruction four lines below", alone(14), true},
      {"next instruction three lines below", alone(13), false},
      {"an element of another constructor ignores the next line",
       withLines({{newtable(0), 10}, {0, 10}, {ad(op::DUPTABLE, 1, kTemplate2), 10}, {abc(op::SETLIST, 0, 1, 2), 14},
                  {1, 14}, {ret(0, 2), 14}}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = emitted(c.p, false);
    // Checked for every case, so a template that should be split must also not appear in its
    // one-line form.
    EXPECT_EQ(containsShape(text, "{x = 0, [5] = 5}"), !c.multiLine) << text;
    if (c.multiLine) {
      EXPECT_TRUE(containsShape(text, "{\n    x = 0,\n    [5] = 5,\n}")) << text;
    }
  }
}

TEST(Tables, CompoundNeedsOneLine) {
  auto update = [](int storeLine) {
    return withLines({{abc(op::GETGLOBAL, 0), 1}, {kT, 1}, {abc(op::GETTABLEKS, 1, 0), 1}, {kF, 1},
                      {abc(op::MULK, 1, 1, kTwo), 1}, {abc(op::SETTABLEKS, 1, 0), storeLine}, {kF, storeLine},
                      {ret(0, 1), 3}});
  };
  EXPECT_TRUE(containsShape(emitted(update(1), false), "\nt.f *= 2\n"));
  const std::string apart = emitted(update(2), false);
  EXPECT_TRUE(containsShape(apart, "local r0 = t\n")) << apart;
}

// Translates the function's instructions one after another into one block,
// as the region walker does for straight-line code.
std::string translatedAll(World& w, RegMask boxed) {
  auto fn = w.fn(decompiler::expr::EmissionMode::normal, boxed, 0, true);
  if (!fn) return "no function";
  decompiler::expr::Block b = decompiler::expr::newBlock(*fn, 0, static_cast<int>(fn->proto().code.size()));
  const decompiler::flow::Facts& f = fn->flowFacts();
  // The loop header has no step: translate returns the next position, which also moves past AUX
  // words. Adding one by hand would land on an AUX word, which is no instruction.
  for (int pc = 0; pc < static_cast<int>(fn->proto().code.size());) {
    const decompiler::bytecode::Instruction* ins = f.instructions.get(pc);
    if (ins == nullptr) return "no instruction at " + std::to_string(pc);
    // The return goes through its own function and ends the walk, so words after it are not
    // translated.
    if (ins->is(op::RETURN)) {
      if (Status st = decompiler::translate::returnValues(*fn, b, *ins); !st.ok()) return "error: " + st.error().message;
      break;
    }
    Result<int> next = decompiler::translate::translate(*fn, b, *ins);
    if (!next.ok()) return "error: " + next.error().message;
    pc = *next;
  }
  // The flush comes before the lines are read, so that statements still held back by the block are
  // in the result; its failure is returned as text too.
  if (Status st = b.flushAll(); !st.ok()) return "error: " + st.error().message;
  return joined(b.lines());
}

// Errors and emitted lines come back in the same string, so one search serves both. The word in
// the first message counts AUX words: NEWTABLE is 0, its AUX word 1, LOADN 2 and SETLIST 3.
TEST(Tables, TranslatedDirectly) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> code;
    // A register in this mask holds a one-element cell, and its value is at index 1. With r0
    // boxed, the table itself is `r0[1]`, and its second entry is therefore written as `r0[1][2] =
    // 2`.
    RegMask boxed;
    std::string want;
  };
  const Case cases[] = {
      {"an open list store without an open list",
       {newtable(0), 0, loadn(1, 1), abc(op::SETLIST, 0, 1, 0), 1, ret(0, 1)}, {},
       "error: SETLIST has no open result list at word 3"},
      {"a template index naming another constant", {ad(op::DUPTABLE, 0, kT), ret(0, 1)}, {},
       "error: DUPTABLE does not reference a table template"},
      {"a boxed table is written through its cell",
       {loadn(1, 1), loadn(2, 2), abc(op::SETLIST, 0, 1, 3), 1, ret(0, 1)}, regs({0}),
       "\nr0[1][1] = 1\nr0[1][2] = 2\n"},
      {"a boxed table's open list goes through the cell too",
       {abc(op::GETGLOBAL, 1), kF, abc(op::CALL, 1, 1, 0), abc(op::SETLIST, 0, 1, 0), 3, ret(0, 1)}, regs({0}),
       "table.move(r_list, 1, r_list.n, 3, r0[1])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w(std::vector<Proto>{assembled(c.code)});
    const std::string text = translatedAll(w, c.boxed);
    EXPECT_TRUE(containsShape(text, c.want)) << c.want << "\nin:\n" << text;
  }
}

}  // namespace
}  // namespace mordwyn::testing

// Table constructors, keyed and list stores, compound assignments and
// function statements: small programs compiled with the Luau compiler and
// emitted before the whole-script passes, and hand-assembled functions for
// the shapes the compiler does not produce on its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/emit/emit_function.h"
#include "decompiler/passes/luau_tools.h"
#include "decompiler/text/line_model.h"
#include "function_fixture.h"
#include "text_shape.h"

namespace mordwyn::testing {
namespace {

namespace fs = std::filesystem;

// The main function's lines of `source`, compiled with `options`, before the
// whole-script passes, or the error.
std::string emitMain(const std::string& source, const std::string& options, bool exact, const fs::path& scratch) {
  // The options follow `--binary ` on the tool's command line, and on success the bytecode itself
  // comes back in `output`; on failure the same field goes into the error text.
  const ToolRun compiled = runLuauTool("luau-compile", "--binary " + options, source, scratch);
  // Failures are returned as text instead of asserted, so the caller's search for an expected
  // shape fails and prints the message. A case therefore needs at least one expected shape: with
  // only absent ones, an error text would pass.
  if (compiled.status != 0) return "compile failed: " + compiled.output;
  const std::vector<std::uint8_t> bytes(compiled.output.begin(), compiled.output.end());
  auto bc = decompiler::ParseBytecode(bytes);
  if (!bc.ok()) return "error: " + bc.error().message;
  decompiler::Emitter e = decompiler::NewEmitter(*bc, false);
  e.typeDetector = nullptr;
  e.SetExactBytecode(exact);
  auto lines = decompiler::emitFunction(e, bc->Main, true, 0, nullptr);
  if (!lines.ok()) return "error: " + lines.error().message;
  // The leading newline lets a shape that begins with a newline match on the first line too. If
  // `function f(a)` is emitted first, the text starts `\nfunction f(a)\n`, and `\nfunction f($)`
  // can still be anchored to the line start.
  std::string text = "\n";
  for (const std::string& l : *lines) text += l + "\n";
  return text;
}

// One source program with the shapes its emitted text must and must not contain. Shapes use `$`
// where a case leaves the emitted name open. The cases fill the fields by position, so their order
// matters.
struct CompiledCase {
  const char* what;
  // Optimisation and debug levels for the compiler. `-g0` leaves out line information, `-g1` has
  // lines, and `-g2` adds the names of locals, which is why only `-g2` cases can expect a
  // parameter to be called `a`.
  const char* options;
  const char* source;
  std::vector<std::string> expected;
  std::vector<std::string> absent = {};
  // Comes after `absent`, so a case that sets it must write out `absent` as well, if only as `{}`.
  bool exact = false;
};

void runCompiled(const std::vector<CompiledCase>& cases, const char* scratchName) {
  // The process id keeps test processes running at the same time out of each other's directory,
  // and the prefix separates the tests within one process.
  const fs::path scratch = fs::temp_directory_path() / (scratchName + std::to_string(::getpid()));
  fs::create_directories(scratch);
  for (const CompiledCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = emitMain(c.source, c.options, c.exact, scratch);
    // EXPECT rather than ASSERT: a mismatch must neither hide the remaining cases nor return
    // before the directory is removed.
    for (const std::string& want : c.expected) EXPECT_TRUE(containsShape(text, want)) << want << "\nin:\n" << text;
    for (const std::string& not_ : c.absent) EXPECT_FALSE(containsShape(text, not_)) << not_ << "\nin:\n" << text;
  }
  // With an error code, `remove_all` reports a failed cleanup without throwing, so leftover files
  // do not fail the test.
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

TEST(Tables, CompiledConstructors) {
  // The skip returns from the test; without the tools there would be no bytecode to emit.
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
           {"{\n    " + decompiler::makeExactLineTag(2) + "\n    a = tostring(1),\n    " +
            decompiler::makeExactLineTag(4) + "\n    b = tostring(2),\n}"},
           {},
           true},
      },
      "mordwyn-tables-");
}

// `x op= v` means `x = x op v`, so the target must be the whole left operand. `x - y - z` groups
// as `(x - y) - z`: with 1, 2 and 3 it gives -4, while `x -= y - z` would give 2. Concatenation
// groups to the right, so `s .. a .. b` can become `s ..= a .. b`. A function statement takes only
// a dotted name, which is why the function stored at `[1]` stays an assignment.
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

}  // namespace
}  // namespace mordwyn::testing

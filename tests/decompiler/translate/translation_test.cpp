// Instruction translation, calls and returns: small programs compiled with
// the Luau compiler and decompiled through the entry, and hand-assembled
// functions for the errors the compiler never produces.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/driver/decompile_entry.h"
#include "decompiler/driver/emit_function.h"
#include "decompiler/driver/region_walker.h"
#include "decompiler/flow/small_stack.h"
#include "decompiler/function/function_fixture.h"
#include "support/pass_text.h"
#include "support/luau_tools.h"
#include "text_shape.h"

namespace mordwyn::testing {
namespace {

namespace fs = std::filesystem;

// The main function's lines of `source` compiled with `options`, before the
// whole-script passes (so that names stay the emitter's own), or the error.
std::string roundOnce(const std::string& source, const std::string& options, const fs::path& scratch) {
  // The tool's output string holds the raw bytecode when the status is 0 and is passed on as the
  // message otherwise. Failures come back as ordinary text, so a row that cannot be compiled,
  // parsed or emitted shows its reason in the mismatch message.
  const ToolRun compiled = runLuauTool("luau-compile", "--binary " + options, source, scratch);
  if (compiled.status != 0) return "compile failed: " + compiled.output;
  const std::vector<std::uint8_t> bytes(compiled.output.begin(), compiled.output.end());
  auto bc = decompiler::bytecode::parseBytecode(bytes);
  if (!bc.ok()) return "error: " + bc.error().message;
  // The bytes come straight from the Luau compiler, so the request asks for the standard opcode
  // encoding.
  decompiler::request::DecompileRequest request = decompiler::request::defaultDecompileRequest(decompiler::request::OpcodeEncoding::standard);
  request.types = {};
  decompiler::function::Emitter e = decompiler::function::newEmitter(*bc, request);
  // Calls the emitter on the main prototype directly, with no cache or entry around it. The
  // emitter is built from the parsed bytecode and the request, so both steps have to succeed or be
  // set up before this one.
  auto lines = decompiler::driver::emitPrototype(e, bc->main, true, 0, nullptr);
  if (!lines.ok()) return "error: " + lines.error().message;
  // The leading newline lets a pattern anchor itself to the start of a line even on the first one:
  // "\nprint()\n" matches a text whose only line is print().
  std::string text = "\n";
  for (const std::string& l : *lines) text += l + "\n";
  return text;
}

// Each row names the compiler options that produce the instruction form it is about. The -O level
// decides how far the compiler rewrites the source, and -g decides whether local names (2) or only
// line numbers (1) survive. Patterns use "$" where a name may be invented, and two "$" in one
// pattern need not match the same name: "$ + $" accepts both a + b and a + a.
TEST(Translation, CompiledRows) {
  if (!luauToolsPresent()) GTEST_SKIP() << "no Luau tools at ../shared/tools/luau/bin: nothing to compile";
  // The process id keeps test processes that run at the same time out of each other's directory.
  const fs::path scratch = fs::temp_directory_path() / ("mordwyn-translation-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  struct Case {
    const char* what;
    const char* options;
    const char* source;
    std::vector<const char*> expected;
  };
  // Rows on calls depend on parentheses: in Luau (t(2)) cuts the result list to one value, so
  // dropping them around an unknown function could change what print receives. For a known
  // function that returns exactly one value they add nothing, and the row expects f($) without
  // them. The fast-call row stops its patterns at the opening parenthesis, leaving the form of the
  // argument free.
  const Case cases[] = {
      {"constants",
       "-O0 -g0",
       "print(nil, true, false, 1, -3, 2.5, 'q', 70000)\n",
       {"print(nil, true, false, 1, -3, 2.5, \"q\", 70000)"}},
      {"globals and imports",
       "-O0 -g0",
       "x = 1\nprint(x, math.pi, string.rep)\n",
       {"x = 1\n", "print(x, math.pi, string.rep)"}},
      {"upvalue read and compound write",
       "-O0 -g2",
       "local a = 1\nlocal function f() a = a + 1 return a end\nprint(f())\n",
       {"a += 1", "return a"}},
      {"arithmetic, constant operands and reversed forms",
       "-O0 -g2",
       "local a, b = tonumber('6'), tonumber('3')\nprint(a + b, a * b, a // b, a % b, a ^ b, a - 1, 1 - a, 2 / a)\n",
       {"print($ + $, $ * $, $ // $, $ % $, $ ^ $, $ - 1, 1 - $, 2 / $)"}},
      {"concat and unary",
       "-O0 -g2",
       "local s = tostring(4)\nprint(s .. s .. 'x', -#s, not s)\n",
       {"print($ .. $ .. \"x\", -#$, not $)"}},
      {"varargs by count",
       "-O0 -g2",
       "local x = ...\nlocal p, q = ...\nprint(x, p, q)\nprint(...)\n",
       {"local x = ...", "local p, q = ...", "print(...)"}},
      {"fast call with its fallback",
       "-O2 -g0",
       "local v = tonumber('2.5')\nprint(math.floor(v), math.abs(v))\n",
       {"math.floor(", "math.abs("}},
      {"call without arguments", "-O0 -g0", "print()\n", {"\nprint()\n"}},
      {"open argument list", "-O0 -g0", "print(string.byte('abc', 1, -1))\n", {"print(string.byte(\"abc\", 1, -1))"}},
      // The open list overwrites the register of the nil after it: the nil
      // reaches the outer call only, and stays an argument on its own line.
      {"nil arguments around an open argument list over several lines",
       "-O0 -g1",
       "local function f(x)\n  return x.g(\n    x,\n    nil,\n    x.g(x, nil)\n  )\nend\nprint(f)\n",
       {"return $.g($, nil, $.g($, nil))"}},
      {"single result of an unknown function",
       "-O1 -g2",
       "local t = tostring\nprint(1, (t(2)))\n",
       {"print(1, ($(2)))"}},
      {"single result of a known function",
       "-O1 -g2",
       "local function f(x) return x .. '!' end\nlocal s = tostring(2)\nprint(1, f(s))\n",
       {"print(1, f($))"}},
      {"method calls",
       "-O0 -g2",
       "local s = tostring(12)\nprint(s:rep(2), s:upper())\ns:len()\n",
       {"print($:rep(2), $:upper())", "\n$:len()"}},
      {"format becomes an interpolated string",
       "-O0 -g2",
       "local a = tostring(1)\nlocal t = ('%*-%*'):format(a, 2)\nprint(t)\n",
       {"`{$}-{2}`"}},
      {"format statement stays a call", "-O0 -g0", "('%*'):format(1)\n", {"(\"%*\"):format(1)"}},
      {"returns",
       "-O1 -g2",
       "local function none() return end\nlocal function tail(x) return tostring(x) end\n"
       "local function one(x) return (tostring(x)) end\nprint(none(), tail(1), one(2))\n",
       {"return tostring(x)", "return (tostring(x))"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = roundOnce(c.source, c.options, scratch);
    // Each pattern is searched from the start of the text, so a row proves that its shapes are
    // present but not in which order. EXPECT lets the remaining patterns report too.
    for (const char* want : c.expected) EXPECT_TRUE(containsShape(text, want)) << want << "\nin:\n" << text;
  }
  // The overload taking an error code does not throw for a file system error, so a failed clean-up
  // cannot fail the test.
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

// Functions nested `levels` deep below the main function, each calling the
// next, compiled and decompiled from a thread with a small stack: the entry
// moves the work to a large stack, and the 41st level fails cleanly.
TEST(Translation, DeeplyNestedFunctionsFromASmallStack) {
  if (!luauToolsPresent()) GTEST_SKIP() << "no Luau tools at ../shared/tools/luau/bin: nothing to compile";
  const fs::path scratch = fs::temp_directory_path() / ("mordwyn-nesting-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  // The main function counts as a level: 39 nested functions make 40 levels and pass, 40 make 41
  // and fail. An empty error string marks the row that must succeed.
  for (const auto& [levels, error] : {std::pair{39, ""}, std::pair{40, "Recursive or deeply nested prototype graph"}}) {
    SCOPED_TRACE(levels);
    // Opens all functions first, then closes them from the inside out, each closing followed by a
    // call of the function just closed. For two levels this gives f0 and f1 opened, return x + 1,
    // end, return f1(x), end, print(f0(1)).
    std::string source;
    for (int i = 0; i < levels; ++i) source += "local function f" + std::to_string(i) + "(x)\n";
    source += "return x + 1\n";
    for (int i = levels - 1; i >= 0; --i) {
      source += "end\n";
      source += i > 0 ? "return f" + std::to_string(i) + "(x)\n" : "print(f0(1))\n";
    }
    const ToolRun compiled = runLuauTool("luau-compile", "--binary -O0 -g1", source, scratch);
    ASSERT_EQ(compiled.status, 0) << compiled.output;
    const std::vector<std::uint8_t> bytes(compiled.output.begin(), compiled.output.end());
    std::string text, message;
    runOnSmallStack(
        [&] {
          // Cleared so that the answer comes from work done in this run and not from a stored
          // result.
          decompiler::driver::clearCache();
          auto r =
              decompiler::driver::decompileWithOptions(decompiler::request::makeDecompileRequest(bytes, {.typeSystem = "none"}).value());
          if (r.ok())
            text = *r;
          else
            message = r.error().message;
        },
        256 * 1024);
    // Covers both rows: on success message was never assigned and equals the empty error.
    EXPECT_EQ(message, error);
    if (*error == '\0') {
      EXPECT_NE(text.find(" + 1"), std::string::npos) << text;
      const ToolRun run = runLuauTool("luau", "", text, scratch);
      EXPECT_EQ(run.output, "2\n");
    }
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

// A main function of `code` with the string constants `strings`.
Proto mainOf(std::vector<std::uint32_t> code, std::vector<std::string_view> strings = {}, bool variadic = true) {
  Proto p = proto(std::move(code), 8);
  p.variadic = variadic;
  // Constants are appended in order, so the string at position i is constant i. The bare numbers
  // after GETGLOBAL and NAMECALL in the rows below are their auxiliary words, which hold this
  // index.
  for (std::string_view s : strings) p.constants.push_back(decompiler::bytecode::StringConstant{s});
  return p;
}

TEST(Translation, AssembledErrors) {
  // RETURN stores the number of values plus one in B, so B = 1 returns nothing.
  const std::uint32_t r = abc(op::RETURN, 0, 1);
  struct Case {
    const char* what;
    Proto p;
    const char* error;
  };
  // Word numbers in the messages count auxiliary words as well: in the receiver row LOADNIL is
  // word 0, NAMECALL 1, its auxiliary word 2 and CALL 3. That CALL has B = 1, meaning no
  // arguments, though a method call passes at least its object. In the fast-call row C = 1 skips
  // LOADNIL and lands on RETURN at word 2, where a CALL is required.
  Case cases[] = {
      {"LOADB with B above 1", mainOf({abc(op::LOADB, 0, 2), r}), "Invalid LOADB at word 0"},
      {"CONCAT with C below B", mainOf({abc(op::LOADNIL, 0), abc(op::CONCAT, 0, 1, 0), r}),
       "Invalid CONCAT range at word 1"},
      {"varargs in a fixed-argument function", mainOf({abc(op::GETVARARGS, 0, 2), r}, {}, false),
       "GETVARARGS in a non-variadic function"},
      {"fast call without its fallback call", mainOf({abc(op::FASTCALL1, 1, 0, 1), abc(op::LOADNIL, 0), r}),
       "Invalid fastcall fallback at word 0"},
      {"name-call followed by a call of another register",
       mainOf({abc(op::LOADNIL, 1), abc(op::NAMECALL, 2, 1), 0, abc(op::CALL, 3, 2, 1), r}, {"m"}),
       "NAMECALL without matching CALL at word 1"},
      {"name-call as the last instruction", mainOf({abc(op::LOADNIL, 1), abc(op::NAMECALL, 2, 1), 0}, {"m"}),
       "NAMECALL without matching CALL at word 1"},
      {"method call without its receiver",
       mainOf({abc(op::LOADNIL, 1), abc(op::NAMECALL, 2, 1), 0, abc(op::CALL, 2, 1, 1), r}, {"m"}),
       "Invalid argument count at word 3"},
      {"opcodes no row translates", mainOf({abc(op::NATIVECALL, 0), r}), "Unsupported opcode NATIVECALL at word 0"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new World for each row, so no emitter state passes from one failure to the next.
    World w(std::vector<Proto>{c.p});
    auto lines = decompiler::driver::emitFunction(w.e, 0, true);
    ASSERT_FALSE(lines.ok());
    EXPECT_EQ(lines.error().message, c.error);
  }
}

// An open argument or return list with no call or vararg load before it
// cannot be written as an expression: translation gives up on the function
// with a control-flow error, and the driver writes it in the dispatch form,
// which reads the list off the recovered stack top, instead of failing.
TEST(Translation, OpenListsWithoutAProducerFallBackToTheDispatchForm) {
  struct Case {
    const char* what;
    Proto p;
    const char* error;
  };
  // B = 0 in CALL and RETURN means that the list runs up to the current stack top. In both rows no
  // earlier instruction sets that top, which is why there is no producer to fold into the list.
  Case cases[] = {
      {"call with an open argument list", mainOf({abc(op::LOADNIL, 0), abc(op::CALL, 0, 0, 1), abc(op::RETURN, 0, 1)}),
       "CALL has no matching multi-return producer at word 1"},
      {"return of an open list", mainOf({abc(op::RETURN, 0, 0)}),
       "RETURN has no matching multi-return producer at word 0"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // First half: the normal structured walk alone, to show which error it gives and that it is
    // marked as unstructured. Without this the second half would pass even if the fallback had
    // been chosen for another reason.
    World attempt(std::vector<Proto>{c.p});
    std::unique_ptr<Function> fn = attempt.fn(decompiler::expr::EmissionMode::normal, {}, 0, true);
    ASSERT_NE(fn, nullptr);
    Result<decompiler::text::Lines> walked = decompiler::driver::emitWhole(*fn);
    ASSERT_FALSE(walked.ok());
    EXPECT_TRUE(walked.error().isUnstructured());
    EXPECT_EQ(walked.error().message, c.error);

    World w(std::vector<Proto>{c.p});
    auto lines = decompiler::driver::emitFunction(w.e, 0, true);
    ASSERT_TRUE(lines.ok()) << lines.error().message;
    const std::string text = joinLines(*lines);
    EXPECT_NE(text.find("Invalid recovered dynamic stack"), std::string::npos) << text;
    EXPECT_NE(text.find("table.unpack("), std::string::npos) << text;
  }
}

TEST(Translation, AssembledCallsAndReturns) {
  struct Case {
    const char* what;
    Proto p;
    const char* text;
  };
  // In the second row CALL 1 1 0 calls f with no arguments and leaves all its results open (C =
  // 0). CALL 0 0 0 takes them as arguments of g and stays open too, and RETURN with B = 0 passes
  // everything on. In the last row C = 2 and B = 2 keep one value, so the parentheses are needed:
  // return f() would return every result.
  Case cases[] = {
      {"print() from a pending global",
       mainOf({abc(op::GETGLOBAL, 0), 0, abc(op::CALL, 0, 1, 1), abc(op::RETURN, 0, 1)}, {"print"}), "print()"},
      {"a call's whole result list passed on and returned",
       mainOf({abc(op::GETGLOBAL, 0), 0, abc(op::GETGLOBAL, 1), 1, abc(op::CALL, 1, 1, 0), abc(op::CALL, 0, 0, 0),
               abc(op::RETURN, 0, 0)},
              {"g", "f"}),
       "return g(f())"},
      {"method call without arguments",
       mainOf({abc(op::GETGLOBAL, 1), 0, abc(op::NAMECALL, 0, 1), 1, abc(op::CALL, 0, 2, 1), abc(op::RETURN, 0, 1)},
              {"obj", "m"}),
       "obj:m()"},
      {"one value of an expanding call is returned in parentheses",
       mainOf({abc(op::GETGLOBAL, 0), 0, abc(op::CALL, 0, 1, 2), abc(op::RETURN, 0, 2)}, {"f"}), "return (f())"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w(std::vector<Proto>{c.p});
    auto lines = decompiler::driver::emitPrototype(w.e, 0, true, 0, nullptr);
    ASSERT_TRUE(lines.ok()) << lines.error().message;
    // Compares the whole text, unlike the searches above, so an extra local or a written-out final
    // return also fails the row.
    EXPECT_EQ(joinLines(*lines), std::string(c.text) + "\n");
  }
}

}  // namespace
}  // namespace mordwyn::testing

/*
 * Checks the pass that writes a type on a local declared without a value, judging by what is
 * assigned to it later in its scope. The detector supplies the Roblox types, the types of all
 * those assignments are joined, and a named class that comes out is written after the name, as in
 * "local r3: Part?". The question mark is needed because the local is nil until its first
 * assignment. Where no named type results, the line stays as it was.
 */
#include "decompiler/naming/smart_locals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decompiler/text/line_model.h"
#include "decompiler/types/roblox_type_system.h"
#include "naming_test_support.h"

namespace mordwyn::decompiler::naming {
namespace {

using naming_test::linesOf;
using naming_test::textOf;

// Equal input and expected text mean that the local must be left alone. Joining Part with BasePart
// gives the wider BasePart, while Part with Players has no common named type and so gives no
// annotation.
TEST(AnnotateSmartLocals, AnnotatesBareLocalsWhoseAssignmentsAgreeOnANamedType) {
  // The pass takes the detector by pointer, so this object has to outlive the calls; one is enough
  // for all the cases.
  const types::ExternalTypeDetector roblox = types::newRobloxTypeDetector();
  struct Case {
    const char* what;
    std::string in, want;
  };
  // Several cases add a number assignment to test where a scope ends: if "r3 = 1" counted, it
  // would clash with Part and the annotation would vanish. That is what happens in the tab case,
  // where a tab is no indent and the last line still falls in scope. In the longer chain r3 gets
  // Part in the first round, r2 in the second and r1 in the third.
  const std::vector<Case> cases = {
      {"created instance", "local r3\nif c then\n    r3 = Instance.new(\"Part\")\nend\n",
       "local r3: Part?\nif c then\n    r3 = Instance.new(\"Part\")\nend\n"},
      {"a number is not a named type", "local r3\nr3 = 5\n", "local r3\nr3 = 5\n"},
      {"a boolean field is not annotated", "local r3\nr3 = workspace.Part.Anchored\n",
       "local r3\nr3 = workspace.Part.Anchored\n"},
      {"subtype meets its class",
       "local r3\nif c then\n    r3 = Instance.new(\"Part\")\nelse\n    r3 = Instance.new(\"Part\"):FindFirstAncestorWhichIsA(\"BasePart\")\nend\n",
       "local r3: BasePart?\nif c then\n    r3 = Instance.new(\"Part\")\nelse\n    r3 = Instance.new(\"Part\"):FindFirstAncestorWhichIsA(\"BasePart\")\nend\n"},
      {"unrelated named types join to any",
       "local r3\nr3 = Instance.new(\"Part\")\nr3 = game:GetService(\"Players\")\n",
       "local r3\nr3 = Instance.new(\"Part\")\nr3 = game:GetService(\"Players\")\n"},
      {"never assigned", "local r3\nprint(r3)\n", "local r3\nprint(r3)\n"},
      {"assigned only itself", "local r3\nr3 = r3\n", "local r3\nr3 = r3\n"},
      {"assignment inside a multi-line table", "local r3\nlocal t = {\n    r3 = Instance.new(\"Part\")\n}\n",
       "local r3\nlocal t = {\n    r3 = Instance.new(\"Part\")\n}\n"},
      {"comparison and table entry", "local r3\nr3 == Instance.new(\"Part\")\nr3 = Instance.new(\"Part\"),\n",
       "local r3\nr3 == Instance.new(\"Part\")\nr3 = Instance.new(\"Part\"),\n"},
      {"assignment before the declaration", "r3 = Instance.new(\"Part\")\nlocal r3\n",
       "r3 = Instance.new(\"Part\")\nlocal r3\n"},
      {"assignment outside the scope", "do\n    local r3\nend\nr3 = Instance.new(\"Part\")\n",
       "do\n    local r3\nend\nr3 = Instance.new(\"Part\")\n"},
      {"inner redeclaration owns the inner assignment",
       "local r3\nif c then\n    local r3\n    r3 = Instance.new(\"Part\")\nend\nr3 = game:GetService(\"Players\")\n",
       "local r3: Players?\nif c then\n    local r3: Part?\n    r3 = Instance.new(\"Part\")\nend\nr3 = game:GetService(\"Players\")\n"},
      {"types flow through locals and annotated parameters",
       "local function f(p: Part)\n    local a = p\n    local r3\n    r3 = a\nend\n",
       "local function f(p: Part)\n    local a = p\n    local r3: Part?\n    r3 = a\nend\n"},
      {"types flow through a chain of value locals",
       "local function f(p: Part)\n    local a = p\n    local b = a\n    local r3\n    r3 = b\nend\n",
       "local function f(p: Part)\n    local a = p\n    local b = a\n    local r3: Part?\n    r3 = b\nend\n"},
      {"a parameter of function type before the one that gives the type",
       "local function f(cb: (Part) -> (), p: Part)\n    local a = p\n    local r3\n    r3 = a\nend\n",
       "local function f(cb: (Part) -> (), p: Part)\n    local a = p\n    local r3: Part?\n    r3 = a\nend\n"},
      {"a chain needs several rounds",
       "local r1\nlocal r2\nr1 = r2\nr2 = game:GetService(\"Workspace\")\n",
       "local r1: Workspace?\nlocal r2: Workspace?\nr1 = r2\nr2 = game:GetService(\"Workspace\")\n"},
      {"a longer chain passes the type one step a round",
       "local r1\nlocal r2\nlocal r3\nr1 = r2\nr2 = r3\nr3 = Instance.new(\"Part\")\n",
       "local r1: Part?\nlocal r2: Part?\nlocal r3: Part?\nr1 = r2\nr2 = r3\nr3 = Instance.new(\"Part\")\n"},
      {"already annotated", "local r3: Part\nr3 = Instance.new(\"Part\")\n", "local r3: Part\nr3 = Instance.new(\"Part\")\n"},
      {"a function closed on its line owns its parameters there alone",
       "local r1\nr1 = Instance.new(\"Part\")\nlocal g = function(r1: number) return r1 end\nr1 = 5\n",
       "local r1\nr1 = Instance.new(\"Part\")\nlocal g = function(r1: number) return r1 end\nr1 = 5\n"},
      {"a scope ends where its block does",
       "if c then\n    local r3\n    r3 = Instance.new(\"Part\")\nend\nr3 = 1\n",
       "if c then\n    local r3: Part?\n    r3 = Instance.new(\"Part\")\nend\nr3 = 1\n"},
      {"a repeat body's scope takes in its condition",
       "repeat\n    local r3\n    r3 = Instance.new(\"Part\")\nuntil r3 ~= nil\nr3 = 1\n",
       "repeat\n    local r3: Part?\n    r3 = Instance.new(\"Part\")\nuntil r3 ~= nil\nr3 = 1\n"},
      {"indent is spaces: a tab is text of its line",
       "if c then\n\tlocal r3\n\tr3 = Instance.new(\"Part\")\nend\nr3 = 1\n",
       "if c then\n\tlocal r3\n\tr3 = Instance.new(\"Part\")\nend\nr3 = 1\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(textOf(annotateSmartLocals(linesOf(c.in), &roblox)), c.want) << c.what;
}

TEST(AnnotateSmartLocals, WithoutADetectorNothingChanges) {
  // With a detector this local would become Part?, so the unchanged text is due to the null
  // pointer alone.
  const text::Lines in = linesOf("local r3\nr3 = Instance.new(\"Part\")\n");
  EXPECT_EQ(annotateSmartLocals(in, nullptr), in);
  EXPECT_TRUE(annotateSmartLocals({}, nullptr).empty());
}

// The marker stands between the declaration and the assignment, so it must neither end the local's
// scope nor hide the assignment behind it.
TEST(AnnotateSmartLocals, MarkerLinesPassThrough) {
  const types::ExternalTypeDetector roblox = types::newRobloxTypeDetector();
  text::Lines in = linesOf("local r3\n");
  in.emplace_back(text::lineGapSentinel);
  in.emplace_back("r3 = Instance.new(\"Folder\")");
  const text::Lines out = annotateSmartLocals(in, &roblox);
  // A fatal check, because the lines below index into the result.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "local r3: Folder?");
  EXPECT_EQ(out[1], std::string(text::lineGapSentinel));
}

TEST(AnnotateSmartLocals, AnnotatedProgramRunsTheSame) {
  const auto runner = naming_test::luauRunner();
  if (!runner) GTEST_SKIP() << "the Luau runner is not in ../shared/tools/luau/bin";
  // The annotation names Roblox classes, which the plain runner does not
  // know; without type checking it still runs and prints the same.
  const types::ExternalTypeDetector roblox = types::newRobloxTypeDetector();
  // The script defines its own Instance table, so Instance.new works in a runner without Roblox
  // classes. In the loop r3 is still nil when i is 1 and is set when i is 2, which makes the
  // optional type true to the run.
  const text::Lines in = linesOf(
      "local Instance = { new = function(c) return { ClassName = c } end }\n"
      "local r3\n"
      "for i = 1, 2 do\n"
      "    if i == 2 then\n"
      "        r3 = Instance.new(\"Part\")\n"
      "    end\n"
      "end\n"
      "print(r3.ClassName)\n");
  const text::Lines out = annotateSmartLocals(in, &roblox);
  // Stops the test if no annotation was written, since the two runs would then compare a program
  // with itself.
  ASSERT_EQ(out[1], "local r3: Part?");
  const auto want = naming_test::runLuau(*runner, in);
  const auto got = naming_test::runLuau(*runner, out);
  // Pinning the first output shows that the input really ran; otherwise two runs failing with the
  // same message could pass as equal.
  EXPECT_EQ(want.output, "Part\n");
  EXPECT_EQ(got.output, want.output);
  EXPECT_EQ(got.status, 0);
}

}  // namespace
}  // namespace mordwyn::decompiler::naming

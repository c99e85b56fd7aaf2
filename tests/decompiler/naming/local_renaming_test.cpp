/*
 * Runs the steps that rename or redeclare register-named locals over short Luau snippets and
 * compares the result with hand-written text. Two of the tests are tables of before and after
 * texts that go through one shared check, which hands the step its lines to edit in place. The
 * other two ask yes-or-no questions about a single assignment line: whether it may become a new
 * local, and whether an earlier declaration at its level already carries the same name. Line
 * arguments in those tests are zero-based indexes into the snippet.
 */
#include "decompiler/naming/local_renaming.h"

#include <gtest/gtest.h>

#include <string>

#include "common/unicode.h"
#include "naming_test_support.h"

namespace mordwyn::decompiler::naming {
namespace {

using naming_test::linesOf;
using naming_test::textOf;

struct StepCase {
  const char* what;
  const char* before;
  const char* after;  // nullptr: unchanged
};

// A null `after` sets two expectations at once: the step must return false and the text must stay
// identical. A step that edits but reports no change fails, and so does one that reports a change
// it did not make. The pointer type admits only steps taking lines and a prefix, so a step with
// further arguments needs a wrapper.
void expectStep(const StepCase& c, bool (*step)(text::Lines&, std::string_view)) {
  text::Lines lines = linesOf(c.before);
  const bool changed = step(lines, "r");
  EXPECT_EQ(changed, c.after != nullptr) << c.what;
  EXPECT_EQ(textOf(lines), c.after != nullptr ? c.after : c.before) << c.what;
}

// An assignment may turn into a fresh local only if nothing afterwards still needs the old
// variable. In "same level" the first two lines keep r4, while the clock value and the print after
// it become `now`. In "used after it" a local inside the if would end with the block, and the last
// print would show 0. In the closure case g captured the first r4, so a new local would make g()
// return 0 instead of the clock value. The constructor case gains `local` yet keeps the name r4,
// which still counts as a change.
TEST(PromoteDeadSemanticAssigns, AssignmentsThatStartANewValue) {
  const StepCase cases[] = {
      {"same level", "local r4 = 0\nprint(r4)\nr4 = os.clock()\nprint(r4)\n",
       "local r4 = 0\nprint(r4)\nlocal now = os.clock()\nprint(now)\n"},
      {"inside an if body, unused after it", "local r4 = 0\nprint(r4)\nif a then\n    r4 = tick()\n    print(r4)\nend\n",
       "local r4 = 0\nprint(r4)\nif a then\n    local now = tick()\n    print(now)\nend\n"},
      {"inside an if body, used after it", "local r4 = 0\nif a then\n    r4 = tick()\nend\nprint(r4)\n", nullptr},
      {"a value that reads the register", "local r4 = 0\nprint(r4)\nr4 = os.clock() - r4\nprint(r4)\n", nullptr},
      {"assignment heads of other shapes",
       "local r4 = 0\nprint(r4)\nr40 = os.clock()\nr4  = tick()\nr4 == tick()\nprint(r4)\n", nullptr},
      {"a multi-line constructor without a name yet",
       "local r4 = 0\nprint(r4)\nr4 = {\n    1,\n}\nprint(r4)\n",
       "local r4 = 0\nprint(r4)\nlocal r4 = {\n    1,\n}\nprint(r4)\n"},
      {"an earlier declaration at this level already means the same",
       "local r5 = tick()\nprint(r5)\nr5 = os.time()\nprint(r5)\n", nullptr},
      {"usage names a promoted value", "local r4 = 0\nprint(r4)\nr4 = f()\nr4:FindFirstChild(\"Head\")\n",
       "local r4 = 0\nprint(r4)\nlocal instance = f()\ninstance:FindFirstChild(\"Head\")\n"},
      {"a keyed entry of a table constructor is no assignment",
       "local r4 = 0\nprint(r4)\nlocal t = {\n    r4 = task.delay(1, f),\n}\n", nullptr},
      {"a closure between declaration and assignment reads the register",
       "local r4 = 0\nlocal g = function()\n    return r4\nend\nr4 = os.clock()\nprint(g())\n", nullptr},
  };
  for (const StepCase& c : cases) expectStep(c, promoteDeadSemanticAssigns);
}

// Fits the three-argument step to the pointer type expectStep takes. Despite the name, signatures
// are passed: they are built from the snippet itself before any line is renamed. The call-site
// case depends on that, since r4 gets the name `cframe` from the first parameter of the spawnPart
// declared in the same text.
bool renameLocalsWithoutSignatures(text::Lines& lines, std::string_view prefix) {
  return renameLocalsByUsage(lines, prefix, buildFuncSignatures(lines));
}

TEST(RenameLocalsByUsage, DeclarationsNamedByTheirBestCandidate) {
  const StepCase cases[] = {
      {"the value's name", "local r7 = os.clock()\nprint(r7)\n", "local now = os.clock()\nprint(now)\n"},
      {"a reassignment with the same candidate keeps it",
       "local r7 = os.clock()\nprint(r7)\nr7 = os.clock()\nprint(r7)\n",
       "local now = os.clock()\nprint(now)\nnow = os.clock()\nprint(now)\n"},
      {"a reassignment without a candidate withdraws the value's",
       "local r7 = os.clock()\nprint(r7)\nr7 = x + 1\nprint(r7)\n", nullptr},
      {"a bare declaration named by usage",
       "local r1\nr1 = {}\ntable.insert(r1, c:Connect(f))\n",
       "local connections\nconnections = {}\ntable.insert(connections, c:Connect(f))\n"},
      {"two names in one declaration", "local r2, r3 = f()\nr2:Clone()\n", nullptr},
      {"a class-name list", "local r3 = {\n    \"Part\",\n    \"Model\",\n}\nprint(r3)\n",
       "local classNames = {\n    \"Part\",\n    \"Model\",\n}\nprint(classNames)\n"},
      {"a call-site parameter",
       "local function spawnPart(cframe, parent)\nend\nlocal r4 = f()\nspawnPart(r4, nil)\n",
       "local function spawnPart(cframe, parent)\nend\nlocal cframe = f()\nspawnPart(cframe, nil)\n"},
      {"a taken name gets a number", "local now = 1\nlocal r7 = os.clock()\nprint(r7, now)\n",
       "local now = 1\nlocal now2 = os.clock()\nprint(now2, now)\n"},
      {"a local function line is no declaration", "local function r1()\nend\n", nullptr},
      {"a marker line stays whole", "local r7 = os.clock()\n--\n    \nprint(r7)\n",
       "local now = os.clock()\n--\n    \nprint(now)\n"},
  };
  for (const StepCase& c : cases) expectStep(c, renameLocalsWithoutSignatures);

  // The sentinel must come back unchanged, and the print behind it must still be renamed, so a
  // marker does not cut short the range a renaming covers.
  text::Lines marked = {"local r7 = os.clock()", std::string(text::lineGapSentinel), "print(r7)"};
  EXPECT_TRUE(renameLocalsWithoutSignatures(marked, "r"));
  EXPECT_EQ(marked, (text::Lines{"local now = os.clock()", std::string(text::lineGapSentinel), "print(now)"}));
}

// An if body runs at most once each time it is reached, but a loop body or a function body can run
// again and find the value left by the previous run. In the for loop with the spread-out header,
// print(r4) shows the assigned value from the second round on; a local there would leave it
// printing 0. Both multi-line headers end in a line such as `} do` or `} then`, so the kind of
// block can't be told from that line alone.
TEST(CanPromoteInnerDeadRegAssign, EnclosingBlocksOnly) {
  struct Case {
    const char* what;
    const char* text;
    std::size_t line;
    bool want;
  };
  const Case cases[] = {
      {"if body", "local r4 = 0\nif a then\n    r4 = f()\nend\n", 2, true},
      {"declared at the same level", "if a then\n    local r4 = 0\n    r4 = f()\nend\n", 2, false},
      {"inside a function body", "local r4 = 0\nlocal function g()\n    r4 = f()\nend\n", 2, false},
      {"inside a numeric for", "local r4 = 0\nfor i = 1, 3 do\n    r4 = f()\nend\n", 2, false},
      {"inside a while", "local r4 = 0\nwhile a do\n    r4 = f()\nend\n", 2, false},
      {"inside a for whose header spans lines",
       "local r4 = 0\nfor i = 1, #{\n    1,\n} do\n    print(r4)\n    r4 = f()\nend\n", 5, false},
      {"inside an if whose condition spans lines",
       "local r4 = 0\nif a == #{\n    1,\n} then\n    r4 = f()\nend\n", 4, true},
      {"continuation lines reading the register",
       "local r4 = 0\nif a then\n    r4 = f(function()\n        return r4\n    end)\nend\n", 2, false},
      {"no declaration", "if a then\n    r4 = f()\nend\n", 1, false},
  };
  for (const Case& c : cases) {
    RenameSession session(linesOf(c.text), "r");
    const std::string_view t = trimWhiteSpace(session.lines()[c.line]);
    // Each case's line must hold an assignment written with " = ". Only the text on that line is
    // passed, so for the continuation case the value is just `f(function()`, and the read of r4
    // has to be found in the lines below it.
    const std::string value(t.substr(t.find(" = ") + 3));
    EXPECT_EQ(canPromoteInnerDeadRegAssign(session, c.line, session.document().indent(c.line), "r4", value), c.want)
        << c.what;
  }
}

TEST(HasMatchingSameDepthDecl, NearestDeclarationAtThisLevel) {
  const text::LineDocument lines(linesOf("local r5 = tick()\nif a then\n    print(r5)\nend\nr5 = os.time()\n"));
  // `local r5 = tick()` already stands for `now`, so the later os.time() at indent 0 matches that
  // name but not `thread`. The indented print between them does not stop the search.
  EXPECT_TRUE(hasMatchingSameDepthDecl(lines, 4, 0, "r5", "now"));
  EXPECT_FALSE(hasMatchingSameDepthDecl(lines, 4, 0, "r5", "thread"));
  const text::LineDocument deeper(linesOf("local r5 = tick()\nif a then\n    r5 = os.time()\nend\n"));
  // The declaration sits at indent 0 and the assignment at indent 4, so it belongs to an outer
  // level and does not count.
  EXPECT_FALSE(hasMatchingSameDepthDecl(deeper, 2, 4, "r5", "now"));
  // Other declarations of the register are passed over, and so are comments.
  const text::LineDocument others(linesOf(
      "if b then\n    local r5 = tick()\n    local r5: number = 1\n    local a, r5 = f()\n-- note\n    r5 = os.time()\nend\n"));
  // The typed and the two-name declarations are nearer, yet the answer comes from `local r5 =
  // tick()` at index 1. The note at column 0 must not be taken for the end of the block.
  EXPECT_TRUE(hasMatchingSameDepthDecl(others, 5, 4, "r5", "now"));
}

}  // namespace
}  // namespace mordwyn::decompiler::naming

/*
 * Checks the passes that write local declarations into Luau text, mostly as tables of input lines
 * and the exact lines expected back. The smaller helpers have tables of their own: turning an
 * assignment into a declaration, reading a bare declaration, and merging neighbouring bare
 * declarations that share a line tag or a LOADNIL line. The last test works without expected text:
 * it generates random programs, lets declareLocals place the declarations, and compares what each
 * prints with the output of the same program under one declaration of its names at the top. It is
 * skipped when the Luau tools are absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include <unistd.h>
#include <string>
#include <vector>

#include "decompiler/passes/declare_locals.h"
#include "support/luau_tools.h"
#include "support/line_markers.h"

namespace mordwyn::decompiler::passes {
namespace {

using testing::kGap;
using testing::tag;

TEST(DeclareLocals, Placement) {
  struct Case {
    const char* what;
    text::Lines lines;
    // The names to declare; others in the lines are left as they are. With r1 alone in the set,
    // r1, r2 = f() cannot turn into a local statement, because that would make r2 local too.
    text::TextSet names;
    text::Lines want;
  };
  // Scope rules decide many rows. In Luau the value of a local statement cannot see the name being
  // declared, so local r2 = r2 + 1 would read another r2, and the declaration gets its own line. A
  // local function does see its own name, so r5 = function may take that form; where it stays a
  // value, a body that reads r5 needs the separate local r5. A parameter binds its name: r6 is in
  // the set of the third row and still gets no declaration.
  const Case cases[] = {
      {"first use at top level becomes the declaration; a nested first use is declared before its block",
       {"r0 = game", "if r0 then", "    r1 = 5", "    print(r1)", "end"},
       {"r0", "r1"},
       {"local r0 = game", "local r1", "if r0 then", "    r1 = 5", "    print(r1)", "end"}},
      {"a value that reads the name keeps its own line",
       {"r2 = r2 + 1"}, {"r2"}, {"local r2", "r2 = r2 + 1"}},
      {"a function value becomes a local function",
       {"r5 = function(r6)", "    return r6", "end", "print(r5)"},
       {"r5", "r6"},
       {"local function r5(r6)", "    return r6", "end", "print(r5)"}},
      {"a function statement to the name becomes a local function, with its attribute",
       {"function r5(r6)", "    return r6", "end", "@native function r7()", "end", "print(r5, r7)"},
       {"r5", "r6", "r7"},
       {"local function r5(r6)", "    return r6", "end", "@native local function r7()", "end", "print(r5, r7)"}},
      {"exact mode: the extent ends with the next tag, so the function stays a value",
       {tag(1), "r5 = function(r6)", "    return r6", "end", tag(4), "print(r5)"},
       {"r5"},
       {tag(1), "local r5 = function(r6)", "    return r6", "end", tag(4), "print(r5)"}},
      {"exact mode: a function value that reads its own name is declared apart",
       {"r5 = function(r6)", "    return r5(r6)", "end", tag(4), "print(r5)"},
       {"r5"},
       {"local r5", "r5 = function(r6)", "    return r5(r6)", "end", tag(4), "print(r5)"}},
      {"a multiple assignment is merged only when every target is declared there",
       {"r1, r2 = f()"}, {"r1"}, {"local r1", "r1, r2 = f()"}},
      {"other names first used in the statement go on their own line",
       {"r1, r2 = f(r3)"}, {"r1", "r2", "r3"}, {"local r3", "local r1, r2 = f(r3)"}},
      {"names anchored together share one line, shorter names first",
       {"print(r10, r11, r9)"}, {"r11", "r9", "r10"}, {"local r9, r10, r11", "print(r10, r11, r9)"}},
      {"a name never used freely is not declared",
       {"print(r1)"}, {"r1", "r2"}, {"local r1", "print(r1)"}},
      {"names used only inside a nested function are declared before it",
       {"f = function()", "    r1 = 1", "    print(r1)", "end"},
       {"r1"},
       {"local r1", "f = function()", "    r1 = 1", "    print(r1)", "end"}},
      {"a name first used in an until line is declared before the repeat",
       {"repeat", "    g()", "until r1"}, {"r1"}, {"local r1", "repeat", "    g()", "until r1"}},
      {"a nil assignment becomes a bare declaration",
       {"r3, r4 = nil", "print(r3, r4)"}, {"r3", "r4"}, {"local r3, r4", "print(r3, r4)"}},
      {"a field store is not a declaration",
       {"r1.x = 1"}, {"r1"}, {"local r1", "r1.x = 1"}},
      {"a comparison is not an assignment",
       {"f(r1 == 2)"}, {"r1"}, {"local r1", "f(r1 == 2)"}},
      {"a gap marker is a statement of its own",
       {"x = 1", kGap, "r1 = 2"}, {"r1"}, {"x = 1", kGap, "local r1 = 2"}},
      {"exact mode: nil declarations of one source line are merged",
       {tag(12), "r1 = nil", tag(12), "r2 = nil", tag(13), "print(r1, r2)"},
       {"r1", "r2"},
       {tag(12), "local r1, r2", tag(13), "print(r1, r2)"}},
      {"nothing to declare", {"print(x)"}, {}, {"print(x)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(declareLocals(c.lines, c.names), c.want) << c.what;
}

TEST(RewriteLocalAssign, RefusesWhatIsNotAPlainAssignment) {
  const text::TextSet names = {"r1", "r2"};
  // Each extent is refused for its own reason: an indexed target, a doubled equals sign, no
  // assignment, a target list ending in a comma, a name outside the set, a loop header, a
  // declaration that is local already, and no lines at all. The message checks for the empty
  // extent first because front() on an empty vector is undefined.
  for (const text::Lines& extent : std::vector<text::Lines>{{"r1[1] = 2"}, {"r1 = = 2"}, {"print(r1)"}, {"r1, = 2"},
                                                {"r3 = 1"}, {"for r1 = 1, 2 do", "end"}, {"local r1 = 2"}, {}})
    EXPECT_FALSE(rewriteLocalAssign(extent, names).ok) << (extent.empty() ? "" : extent.front());
  const LocalAssignRewrite ok = rewriteLocalAssign({"r2, r1 = f(", "    x", ")"}, names);
  ASSERT_TRUE(ok.ok);
  // The absorbed names follow the targets in the text, r2 before r1, and not the order of the set.
  EXPECT_EQ(ok.absorbed, (std::vector<std::string>{"r2", "r1"}));
  EXPECT_EQ(ok.lines, (text::Lines{"local r2, r1 = f(", "    x", ")"}));
  // A value line that reads a declared name refuses, even on a continuation line.
  EXPECT_FALSE(rewriteLocalAssign({"r1 = f(", "    r1", ")"}, names).ok);
}

TEST(BareLocalAt, Forms) {
  struct Case {
    const char* line;
    bool ok;
    const char* indent;
    const char* names;
    const char* first;
  };
  // Blanks inside the name list are kept, so the second row expects r1, r2 ,r3 as written, while
  // the indent and the trailing blanks are cut off. The last row is refused for its tab: the same
  // declaration indented with spaces is accepted.
  const Case cases[] = {
      {"local r1", true, "", "r1", "r1"},
      {"    local r1, r2 ,r3  ", true, "    ", "r1, r2 ,r3", "r1"},
      {"local r1: number", false, "", "", ""},
      {"local r1 = nil", false, "", "", ""},
      {"local r1; x()", false, "", "", ""},
      {"local function r1()", false, "", "", ""},
      {"local r1,", false, "", "", ""},
      {"local 1x", false, "", "", ""},
      {"local ", false, "", "", ""},
      {"\tlocal r1", false, "", "", ""},
  };
  for (const Case& c : cases) {
    const BareLocalDecl got = bareLocalAt(c.line);
    EXPECT_EQ(got.ok, c.ok) << c.line;
    // A refused line has its other fields left unchecked, so the empty strings in those rows
    // promise nothing about the result.
    if (!c.ok) continue;
    EXPECT_EQ(got.indent, c.indent) << c.line;
    EXPECT_EQ(got.namesText, c.names) << c.line;
    EXPECT_EQ(got.firstName, c.first) << c.line;
  }
}

TEST(GroupExactSameLineBareLocals, SameLineAndIndentOnly) {
  struct Case {
    const char* what;
    text::Lines lines;
    text::Lines want;
  };
  // A merged group keeps the tag and indent of its first declaration, loses the later tags, and
  // strings the name lists together in order: a, then b, c, then d give a, b, c, d. The last row
  // ends in a tag with no declaration under it, and that tag must survive.
  const Case cases[] = {
      {"same line and indent", {tag(12), "local r1", tag(12), "local r2", "f()"}, {tag(12), "local r1, r2", "f()"}},
      {"three in a row",
       {tag(3), "  local a", tag(3), "  local b, c", tag(3), "  local d"},
       {tag(3), "  local a, b, c, d"}},
      {"another line number ends the group",
       {tag(12), "local r1", tag(13), "local r2"}, {tag(12), "local r1", tag(13), "local r2"}},
      {"another indent ends the group",
       {tag(12), "local r1", tag(12), "    local r2"}, {tag(12), "local r1", tag(12), "    local r2"}},
      {"an annotated declaration is not bare",
       {tag(12), "local r1", tag(12), "local r2: number"}, {tag(12), "local r1", tag(12), "local r2: number"}},
      {"short lists are left alone", {tag(12), "local r1", tag(12)}, {tag(12), "local r1", tag(12)}},
  };
  for (const Case& c : cases) EXPECT_EQ(groupExactSameLineBareLocals(c.lines), c.want) << c.what;
}

TEST(GroupLoadNilSameLineBareLocals, SameLoadNilLineOnly) {
  // Gives the LOADNIL line of each name. A 0 counts as no line, and x, which the rows also use,
  // has no entry.
  const LoadNilLines lines = {{"r1", 7}, {"r2", 7}, {"r3", 7}, {"r4", 0}, {"r5", 8}};
  struct Case {
    const char* what;
    text::Lines lines;
    text::Lines want;
  };
  const Case cases[] = {
      {"same LOADNIL line", {"local r1", "local r2", "f()"}, {"local r1, r2", "f()"}},
      {"first names decide", {"    local r1, r4", "    local r2, x"}, {"    local r1, r4, r2, x"}},
      {"a line of 0 is never grouped", {"local r4", "local r1"}, {"local r4", "local r1"}},
      {"an unknown name is never grouped", {"local x", "local r1"}, {"local x", "local r1"}},
      {"another line ends the group", {"local r1", "local r5", "local r2"}, {"local r1", "local r5", "local r2"}},
      {"another indent ends the group", {"local r1", "    local r2"}, {"local r1", "    local r2"}},
      {"values and annotations are not bare",
       {"local r1", "local r2 = nil", "local r3: number"}, {"local r1", "local r2 = nil", "local r3: number"}},
  };
  for (const Case& c : cases) EXPECT_EQ(groupLoadNilSameLineBareLocals(c.lines, lines), c.want) << c.what;
  const text::Lines two = {"local r1", "local r2"};
  EXPECT_EQ(groupLoadNilSameLineBareLocals(two, {}), two);
}

// Random programs over undeclared names r0..r9: declaring them where
// DeclareLocals puts them must behave exactly like declaring all up front.
class ProgramGenerator {
 public:
  // The engine is seeded once and runs on between calls of generate, so one seed stands for a
  // whole series of programs.
  explicit ProgramGenerator(unsigned seed) : rng_(seed) {}

  text::Lines generate() {
    lines_.clear();
    loops_ = 0;
    // pick(6) gives 0 to 5, so a program has 3 to 8 statements at its top level.
    block(0, 0, 3 + pick(6));
    return lines_;
  }

  // The test builds its name set and its opening declaration up to this same count. A generated
  // name beyond them would be a global, and guardedScript stops on those.
  static constexpr int nameCount = 10;

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string name() { return "r" + std::to_string(pick(nameCount)); }
  // Makes a number of whatever the name holds: tonumber gives nil for nil or a function, and the
  // or then supplies a digit from 0 to 4. Arithmetic and comparisons therefore cannot fail on an
  // operand's type.
  std::string num() { return "(tonumber(" + name() + ") or " + std::to_string(pick(5)) + ")"; }
  std::string value() {
    switch (pick(5)) {
      case 0: return std::to_string(pick(100));
      case 1: return num() + " + " + num();
      case 2: return num() + " * 2";
      case 3: return "nil";
      default: return name();
    }
  }
  void emit(int depth, const std::string& text) { lines_.push_back(std::string(depth * 4, ' ') + text); }

  void block(int depth, int fnDepth, int count) {
    for (int k = 0; k < count; ++k) statement(depth, fnDepth);
  }

  void statement(int depth, int fnDepth) {
    // From depth 3 on, kinds 0 to 3 are drawn; they do not call block, so the recursion ends.
    const int kind = depth >= 3 ? pick(4) : pick(10);
    switch (kind) {
      case 0: emit(depth, name() + " = " + value()); break;
      case 1: emit(depth, name() + ", " + name() + " = " + value() + ", " + value()); break;
      case 2: emit(depth, "show(" + name() + ", " + name() + ")"); break;
      case 3: {
        if (fnDepth > 0) {  // no calls from inside functions: no recursion
          emit(depth, "show(" + name() + ")");
          break;
        }
        const std::string f = name();
        // The name may hold nil or a number here, and calling that would stop the script.
        emit(depth, "if type(" + f + ") == \"function\" then");
        emit(depth + 1, "show(" + f + "(" + std::to_string(pick(9)) + "))");
        emit(depth, "end");
        break;
      }
      case 4:
        emit(depth, "if " + num() + " > " + std::to_string(pick(4)) + " then");
        block(depth + 1, fnDepth, 1 + pick(3));
        if (pick(2) == 0) {
          emit(depth, "else");
          block(depth + 1, fnDepth, 1 + pick(2));
        }
        emit(depth, "end");
        break;
      case 5:
        // The counter gives each loop of a program its own variable, i0, i1 and so on, apart from
        // the r names to be declared.
        emit(depth, "for i" + std::to_string(loops_++) + " = 1, 2 do");
        block(depth + 1, fnDepth, 1 + pick(3));
        emit(depth, "end");
        break;
      case 6:
        emit(depth, "do");
        block(depth + 1, fnDepth, 1 + pick(3));
        emit(depth, "end");
        break;
      case 7:
        emit(depth, "repeat");
        block(depth + 1, fnDepth, 1 + pick(2));
        // num() cannot be nil, so the body runs once. The condition still matters, since it can
        // read a name the body used first, and both places must see the same variable.
        emit(depth, "until " + num() + " ~= nil");
        break;
      // Kinds 8 and 9 both land here. Inside two functions already, a plain assignment takes the
      // place of a third.
      default: {
        if (fnDepth >= 2) {
          emit(depth, name() + " = " + value());
          break;
        }
        const std::string f = name();
        emit(depth, f + " = function(p)");
        block(depth + 1, fnDepth + 1, pick(3));
        // A return must end its block, so it follows the random body, which may be empty. The sum
        // works because calls pass a number for p.
        emit(depth + 1, "return " + num() + " + p");
        emit(depth, "end");
        break;
      }
    }
  }

  std::mt19937 rng_;
  text::Lines lines_;
  int loops_ = 0;
};

// The prelude copies the library functions it needs into locals before it changes the environment,
// so the program itself needs no global. show prints a function as fn because its address can
// differ between runs, and counts to t.n so that nil arguments are printed too.
std::string guardedScript(const text::Lines& lines) {
  // Any global read or write stops the script: a name left undeclared, or
  // declared too late, shows as a failure rather than as equal output.
  std::string out =
      "local print, type, tonumber, tostring, table, error = print, type, tonumber, tostring, table, error\n"
      "setmetatable(getfenv(), {__index = function(_, k) error(\"global read \" .. tostring(k)) end,\n"
      "    __newindex = function(_, k) error(\"global write \" .. tostring(k)) end})\n"
      "local function show(...)\n"
      "    local t = table.pack(...)\n"
      "    for i = 1, t.n do t[i] = type(t[i]) == \"function\" and \"fn\" or tostring(t[i]) end\n"
      "    print(table.concat(t, \" \", 1, t.n))\n"
      "end\n";
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

TEST(DeclareLocals, RandomProgramsBehaveAsWithEveryNameDeclaredUpFront) {
  if (!testing::luauToolsPresent()) GTEST_SKIP() << "the Luau tools are absent at " << testing::luauBinDir();
  // The process id keeps test processes running at the same time out of each other's directory.
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("mordwyn-declare-locals-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  text::TextSet names;
  std::string upFront = "local r0";
  names.insert("r0");
  for (int k = 1; k < ProgramGenerator::nameCount; ++k) {
    names.insert("r" + std::to_string(k));
    upFront += ", r" + std::to_string(k);
  }
  ProgramGenerator generator(20261216);
  for (int program = 0; program < 120; ++program) {
    const text::Lines lines = generator.generate();
    text::Lines reference = lines;
    // The reference differs from the generated program by this one line, so a difference in output
    // comes from where the declarations stand.
    reference.insert(reference.begin(), upFront);
    const text::Lines declared = declareLocals(lines, names);
    const std::string declaredText = guardedScript(declared);
    // Compiling first tells text that is not valid Luau from a program that fails while running.
    const testing::ToolRun compiled = testing::runLuauTool("luau-compile", "--null", declaredText, scratch);
    ASSERT_EQ(compiled.status, 0) << compiled.output << "\n" << declaredText;
    const testing::ToolRun want = testing::runLuauTool("luau", "", guardedScript(reference), scratch);
    // The reference has to run to its end, or the comparison below would have nothing sound to
    // compare with.
    ASSERT_EQ(want.status, 0) << want.output << "\n" << guardedScript(reference);
    const testing::ToolRun got = testing::runLuauTool("luau", "", declaredText, scratch);
    ASSERT_EQ(got.status, 0) << got.output << "\n" << declaredText;
    EXPECT_EQ(got.output, want.output) << declaredText;
  }
  std::filesystem::remove_all(scratch);
}

}  // namespace
}  // namespace mordwyn::decompiler::passes

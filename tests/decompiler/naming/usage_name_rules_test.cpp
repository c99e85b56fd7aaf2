/*
 * Checks how a local, parameter or loop variable gets a descriptive name from the text of the
 * lines that use it. The first test runs the text matchers on single lines, the next two run the
 * inference functions on whole scopes, and the last asks whether a variable serves as an index.
 * The two inference tests take the same path: a row's text becomes lines, a LineDocument over them
 * lists the places of the register, and that list goes to the rule along with the line range. An
 * empty name with score 0 stands for no suggestion.
 */
#include "decompiler/naming/usage_name_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "decompiler/naming/scoped_names.h"
#include "decompiler/naming/usage_matchers.h"
#include "decompiler/text/line_document.h"
#include "naming_test_support.h"

namespace mordwyn::decompiler::naming {
namespace {

using naming_test::linesOf;

TEST(UsageMatchers, OccurrencesThatFit) {
  // The last flag decides whether further arguments may follow the variable: spawn(r4, 1) matches
  // with it set and fails without it. The flag before it is off for :QueryDescendants, whose colon
  // directly follows another word, and on where the callee has to start a word of its own.
  EXPECT_TRUE(matchCallSingleArg("task.cancel( r4 )", "task.cancel", "r4", true, false));
  EXPECT_FALSE(matchCallSingleArg("task.cancel(r40)", "task.cancel", "r4", true, false));
  EXPECT_FALSE(matchCallSingleArg("mycancel(r4)", "cancel", "r4", true, false));
  // The hit inside mycancel fails the word check, and the match comes from the second call. A
  // search that gave up after its first failed hit would break this.
  EXPECT_TRUE(matchCallSingleArg("mycancel(r4) cancel(r4)", "cancel", "r4", true, false));
  EXPECT_TRUE(matchCallSingleArg("x:QueryDescendants(r4)", ":QueryDescendants", "r4", false, false));
  EXPECT_FALSE(matchCallSingleArg("spawn(r4, 1)", "spawn", "r4", true, false));
  EXPECT_TRUE(matchCallSingleArg("spawn(r4, 1)", "spawn", "r4", true, true));

  constexpr std::array<std::string_view, 2> methods = {"IsA", "Clone"};
  EXPECT_TRUE(matchVarColonMethod("if r1:IsA(\"Part\") then", "r1", methods));
  EXPECT_FALSE(matchVarColonMethod("ar1:IsA(x)", "r1", methods));
  // IsAncestorOf begins with the listed IsA, so the method name has to end where the listed one
  // ends. Destroy is a whole name but not in the list.
  EXPECT_FALSE(matchVarColonMethod("r1:IsAncestorOf(x)", "r1", methods));
  EXPECT_FALSE(matchVarColonMethod("r1:Destroy()", "r1", methods));

  constexpr std::array<std::string_view, 2> fields = {"Character", "UserId"};
  EXPECT_TRUE(matchVarDotField("print(r1.Character)", "r1", fields));
  EXPECT_TRUE(matchVarDotField("x = r1.UserId", "r1", fields));
  EXPECT_FALSE(matchVarDotField("r1.CharacterAppearanceId", "r1", fields));
  EXPECT_FALSE(matchVarDotField("xr1.Character", "r1", fields));

  std::vector<std::string> seen;
  // Of the four bracket pairs two reach the callback: the empty r2[] has no expression to report,
  // and ar2 is a different word. Each view is copied into a string, so the result does not depend
  // on how long the view stays valid.
  forEachVarBracketExpr("r2[a] = r2[] + ar2[b] + r2[c.d]", "r2", [&](std::string_view e) { seen.emplace_back(e); });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "c.d"}));

  // The operator is irrelevant here, ~= counts as evidence too; what decides is the literal
  // "Instance" on the other side.
  EXPECT_TRUE(matchTypeofInstance("if typeof( r1 ) ~= \"Instance\" then", "r1"));
  EXPECT_FALSE(matchTypeofInstance("typeof(r1) == \"table\"", "r1"));
  EXPECT_TRUE(matchIdentBracketVar("list[ r1 ] = x", "r1"));
  // An identifier has to stand right before the bracket. After a closing parenthesis the bracket
  // indexes a call result, and after an opening brace it is a key in a constructor.
  EXPECT_FALSE(matchIdentBracketVar("f()[r1]", "r1"));
  EXPECT_FALSE(matchIdentBracketVar("{[r1] = 1}", "r1"));
  EXPECT_TRUE(matchIndexAssignVar("node.Index = r1", "r1"));
  // A comparison stores nothing, so == must not be taken for the assignment sign followed by
  // something else.
  EXPECT_FALSE(matchIndexAssignVar("node.Index == r1", "r1"));
  EXPECT_FALSE(matchIndexAssignVar("node.Index = r10", "r1"));
  EXPECT_TRUE(matchTimeAddVar("local t = os.clock() + r2", "r2"));
  EXPECT_FALSE(matchTimeAddVar("local t = os.clock() + r2x", "r2"));
}

TEST(InferLocalUsageCandidate, RulesFromTheScope) {
  // hasValue is false in one row, where the empty value text means no value at all; there the text
  // rule has to find its evidence in the scope, in r4 = "".
  struct Case {
    const char* what;
    const char* value;
    bool hasValue;
    const char* scope;
    std::string name;
    int score;
  };
  // Several rows differ by one line to show which rule wins. print(#r4) and print(r4[1]) give
  // list, and adding r4[i // 2] turns that into heap at the same score of 85. Appending alone
  // gives text with 80, but a QueryDescendants call on the same variable gives query with 90.
  // task.cancel(r4) gives delayedThread by itself, yet r4 = {r4[1]} in the same scope suppresses
  // every suggestion.
  const Case cases[] = {
      {"cancelled", "f()", true, "task.cancel(r4)\n", "delayedThread", 90},
      {"cancelled with blanks inside the call", "f()", true, "    task.cancel( r4 )\n", "delayedThread", 90},
      {"assigned a delay later", "nil", true, "r4 = task.delay(1, f)\n", "delayedThread", 90},
      {"assigned a plain delay", "nil", true, "    r4 = delay(1, f)\n", "delayedThread", 90},
      {"an instance method", "f()", true, "r4:FindFirstChild(\"Head\")\n", "instance", 90},
      {"Destroy is no instance evidence", "f()", true, "r4:Destroy()\n", "", 0},
      {"stored connections", "{}", true, "table.insert(r4, x.Changed:Connect(f))\n", "connections", 90},
      {"disconnected connections", "{}", true, "for _, c in ipairs(r4) do\n    c:Disconnect()\nend\n", "connections",
       90},
      {"a list", "{}", true, "print(#r4)\nprint(r4[1])\n", "list", 85},
      {"a heap", "{}", true, "print(#r4)\nprint(r4[1])\nprint(r4[i // 2])\n", "heap", 85},
      {"a map keyed by one field", "{}", true, "r4[item.Name] = item\nprint(r4[other.Name])\n", "nameMap", 85},
      {"a map keyed by two fields is none", "{}", true, "r4[item.Name] = item\nprint(r4[other.Id])\n", "", 0},
      {"index-keyed list", "{}", true, "print(r4[nodeIndex])\n", "list", 80},
      {"a counter", "0", true, "r4 += 1\n", "counter", 85},
      {"a counter assigned something else is none", "0", true, "r4 += 1\nr4 = f()\n", "", 0},
      {"a counter reset to nil stays a counter", "0", true, "r4 = r4 + 1\nr4 = nil\n", "counter", 85},
      {"an indented counter", "0", true, "    r4 = r4 + 1\n", "counter", 85},
      {"a maximum", "0", true, "r4 = math.max(r4, x)\n", "maxValue", 80},
      {"text", "\"\"", true, "r4 ..= s\n", "text", 80},
      {"a query", "\"\"", true, "r4 ..= s\nx:QueryDescendants(r4)\n", "query", 90},
      {"a query with a blank before the variable", "\"\"", true, "    r4 ..= s\n    x:QueryDescendants(\tr4)\n",
       "query", 90},
      {"text without a value", "", false, "r4 = \"\"\nr4 ..= s\n", "text", 80},
      {"node fields", "a[1]", true, "print(r4.TTL)\n", "node", 85},
      {"node fields need an indexed value", "f()", true, "print(r4.TTL)\n", "", 0},
      {"a saved counter", "playerCount", true, "print(r4)\n", "savedPlayerCount", 80},
      {"swap of the first element rules out everything", "{}", true,
       "task.cancel(r4)\nr4 = {r4[1]}\n", "", 0},
      {"whole words only", "f()", true, "task.cancel(r40)\n", "", 0},
  };
  for (const Case& c : cases) {
    const text::Lines lines = linesOf(c.scope);
    const text::LineDocument document(lines, "r");
    const NameCandidate got = inferLocalUsageCandidateIndexed(lines, 0, lines.size(), "r4", c.value, c.hasValue,
                                                               *document.words().listOf("r4"));
    // The row's description is printed because many rows share the same value text, and the loop
    // goes on after a failed row.
    EXPECT_EQ(got.name, c.name) << c.what;
    EXPECT_EQ(got.score, c.score) << c.what;
  }
}

TEST(InferParamOrLoopVarUsage, RulesFromTheBody) {
  struct Case {
    const char* what;
    const char* annotation;
    const char* body;
    std::string name;
    int score;
  };
  // The first row has evidence for two names that both score 90, and player has to win. list[r1]
  // by itself names nothing: it takes a number annotation or a store into node.Index to make it
  // index. Likewise the tonumber line leads to duration, while the same line followed by
  // os.clock() + r1 leads to lifetime.
  const Case cases[] = {
      {"player fields win over instance use", "", "print(r1.Character)\nr1:IsA(\"Model\")\n", "player", 90},
      {"instance use", "", "r1:IsA(\"Model\")\n", "instance", 90},
      {"typeof Instance", "", "if typeof(r1) == \"Instance\" then end\n", "instance", 90},
      {"typeof table is none", "", "if typeof(r1) == \"table\" then end\n", "", 0},
      {"vector type", "Vector3", "print(r1)\n", "vec", 80},
      {"function type", "(number) -> ()", "print(r1)\n", "callback", 85},
      {"spawned", "", "task.spawn(r1, 1)\n", "callback", 85},
      {"node fields", "", "print(r1.IsDestroyable)\n", "node", 85},
      {"numeric index", "number", "print(list[r1])\n", "index", 85},
      {"an index stored as Index", "", "print(list[r1])\nnode.Index = r1\n", "index", 85},
      {"an index without evidence of being numeric", "", "print(list[r1])\n", "", 0},
      {"duration", "number?", "local d = tonumber(r1)\n", "duration", 85},
      {"lifetime", "", "local d = tonumber(r1)\nlocal t = os.clock() + r1\n", "lifetime", 85},
  };
  for (const Case& c : cases) {
    const text::Lines lines = linesOf(c.body);
    const text::LineDocument document(lines, "r");
    const NameCandidate got =
        inferParamOrLoopVarUsage(lines, *document.words().listOf("r1"), 0, lines.size(), "r1", c.annotation);
    EXPECT_EQ(got.name, c.name) << c.what;
    EXPECT_EQ(got.score, c.score) << c.what;
  }
}

TEST(BodyUsesAsIndex, NextCallOrBracket) {
  // Two uses count: r1 inside the brackets of t, and r1 as the second argument of next. Being
  // passed to print is neither.
  EXPECT_TRUE(bodyUsesAsIndex(linesOf("print(t[r1])\n"), 0, 1, "r1", "next, t"));
  EXPECT_TRUE(bodyUsesAsIndex(linesOf("local k = next(t, r1)\n"), 0, 1, "r1", "t"));
  EXPECT_FALSE(bodyUsesAsIndex(linesOf("print(r1)\n"), 0, 1, "r1", "t"));
}

}  // namespace
}  // namespace mordwyn::decompiler::naming

/*
 * Checks the rules that name a variable after the value it receives or the place it is handed to:
 * a single expression, a parameter of a called function, a multi-line table, the factory that
 * returns it, or the record field that stores it. buildFuncSignatures comes before
 * inferFromCallSites, which uses the collected parameter lists to turn an argument position into a
 * name. Most rules answer with a name, a score and a reason, while the record field rule answers
 * with a bare string; an empty name means that the rule has nothing to offer.
 */
#include "decompiler/naming/value_name_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "naming_test_support.h"

namespace mordwyn::decompiler::naming {
namespace {

// Every line of the list: the call-site rule reads each one.
std::vector<std::size_t> allLines(const text::Lines& lines) {
  std::vector<std::size_t> all(lines.size());
  for (std::size_t li = 0; li < all.size(); ++li) all[li] = li;
  return all;
}

using naming_test::linesOf;

TEST(InferRHSExprCandidate, RulesInOrder) {
  // reason tells which rule answered, so a row also fails when another rule happens to produce the
  // same name and score.
  struct Case {
    std::string value, name;
    int score;
    std::string reason;
  };
  // The arithmetic rules look at the operand's name as well as the operator: nodeIndex // 2 gives
  // parentIndex, but count // 2 gives nothing. The names follow the layout of a binary heap in an
  // array, where node i has its parent at i // 2 and its children at 2 * i and 2 * i + 1, so node
  // 3 has children 6 and 7. Subtraction works the same way: ttl - now is a waiting time, a - b is
  // not.
  const Case cases[] = {
      {"os.clock()", "now", 85, "time-call"},
      {"  tick()  ", "now", 85, "time-call"},
      {"getTimeNow()", "now", 85, "time-call"},
      {"workspace:GetServerTimeNow()", "", 0, ""},
      {"task.delay(5, f)", "delayedThread", 90, "delay-call"},
      {"delay(5, f)", "delayedThread", 90, "delay-call"},
      {"spawn(f)", "thread", 80, "spawn-call"},
      {"task.spawn(f)", "thread", 80, "spawn-call"},
      {"#queue", "size", 85, "length-op"},
      {"#queue + 1", "nextIndex", 85, "length-plus-one"},
      {"nodeIndex // 2", "parentIndex", 85, "parent-index-div2"},
      {"count // 2", "", 0, ""},
      {"nodeIndex * 2", "leftIndex", 85, "left-index-mul2"},
      {"leftChild + 1", "rightIndex", 85, "right-index-plus1"},
      {"count + 1", "", 0, ""},
      {"next(t)", "nextKey", 85, "next-call"},
      {"next(t)[1]", "", 0, ""},
      {"CreateButton(frame)", "button", 85, "factory-call"},
      {"MakeLabel()", "label", 85, "factory-call"},
      {"BuildTower(x)", "tower", 85, "factory-call"},
      {"NewRound()", "round", 85, "factory-call"},
      {"FindEnemy(x)", "enemy", 85, "factory-call"},
      {"LoadAsset(id)", "asset", 85, "factory-call"},
      {"GetUIList()", "", 0, ""},  // the capital must be followed by a lower-case letter
      {"Getend(x)", "", 0, ""},
      {"game:GetService(\"Players\")", "Players", 90, "rhs-pattern"},
      {"a.b and a.b.Destroy", "destroyFn", 80, "guarded-destroy-fn"},
      {"ttl - now", "waitTime", 85, "ttl-delta"},
      {"expiresAt - os_time", "waitTime", 85, "ttl-delta"},
      {"deadline - clockValue", "waitTime", 85, "ttl-delta"},
      {"a - b", "", 0, ""},
      {"", "", 0, ""},
  };
  for (const Case& c : cases) {
    const NameCandidate got = inferRHSExprCandidate(c.value);
    EXPECT_EQ(got.name, c.name) << c.value;
    EXPECT_EQ(got.score, c.score) << c.value;
    EXPECT_EQ(got.reason, c.reason) << c.value;
  }
  // A factory name that would be reserved hands over to the later rules.
  EXPECT_NE(inferRHSExprCandidate("MakeEnd()").name, "end");
}

TEST(IsSingleCallExpr, LastParenthesisClosesTheCall) {
  EXPECT_TRUE(isSingleCallExpr("next(t)", "next"));
  // Nested parentheses inside the argument list are fine as long as the one that closes the call
  // is the last character.
  EXPECT_TRUE(isSingleCallExpr("next(f(a), (b))", "next"));
  EXPECT_FALSE(isSingleCallExpr("next(t)[1]", "next"));
  // This text ends in a parenthesis too, but that one closes a second call on the result of
  // next(a). Checking just the last character would accept it.
  EXPECT_FALSE(isSingleCallExpr("next(a)(b)", "next"));
  EXPECT_FALSE(isSingleCallExpr("nextt(a)", "next"));
  EXPECT_FALSE(isSingleCallExpr("next(", "next"));
}

TEST(BuildFuncSignatures, DefinitionsAndAliases) {
  // The text mixes plain, dotted, annotated and one-line definitions with two assignments that are
  // candidates for aliases.
  const FuncSignatures s = buildFuncSignatures(linesOf(
      "local function spawnPart(cframe: CFrame, parent2)\n"
      "function M.new(a, {x, y}, ...)\n"
      "function A:method(z)\n"
      "local function none()\n"
      "M.run = spawnPart\n"
      "M.other = missing\n"
      "@native function fast(q)\n"
      "local function typed(cb: (number) -> (), n: number): (number, string)\n"
      "local function oneLine(p, q) return p(q) end\n"
      "function M.a.b(c)\n"));
  EXPECT_EQ(s.at("spawnPart"), (std::vector<std::string>{"cframe", "parent2"}));
  // The type of cb has parentheses of its own and a parenthesised return type follows the list.
  // Neither may end the list early or add parameters to it.
  EXPECT_EQ(s.at("typed"), (std::vector<std::string>{"cb", "n"}));
  // The comma inside the braces does not split, so {x, y} stays one entry and the positions after
  // it remain right.
  EXPECT_EQ(s.at("M.new"), (std::vector<std::string>{"a", "{x, y}", "..."}));
  // A function without parameters maps to a list with one empty string, not to an empty list, so
  // code that reads the map has to expect an empty name.
  EXPECT_EQ(s.at("none"), (std::vector<std::string>{""}));
  // An alias gets the same parameter list under its own key, whereas M.other, whose right side has
  // no definition, gets no entry.
  EXPECT_EQ(s.at("M.run"), s.at("spawnPart"));
  EXPECT_EQ(s.at("fast"), (std::vector<std::string>{"q"}));
  EXPECT_EQ(s.at("oneLine"), (std::vector<std::string>{"p", "q"}));  // a body on the line defines it as well
  EXPECT_EQ(s.at("M.a.b"), (std::vector<std::string>{"c"}));
  EXPECT_FALSE(s.contains("A:method"));
  EXPECT_FALSE(s.contains("M.other"));
}

TEST(InferFromCallSites, ParameterNamesAgreedByEveryCall) {
  const FuncSignatures s = buildFuncSignatures(linesOf(
      "local function spawnPart(cframe, parent2)\n"
      "local function pick(x1, item12, r3, _, end9)\n"));
  const text::Lines calls = linesOf("spawnPart(r4, r5)\nprint(spawnPart(r4, nil))\n");
  EXPECT_EQ(inferFromCallSites(calls, allLines(calls), 0, 2, "r4", "r", s).name, "cframe");
  // r5 is the second argument of the first call; the second call passes nil there, which does not
  // count as disagreement. The parameter parent2 loses its digit and gives parent.
  const NameCandidate parent = inferFromCallSites(calls, allLines(calls), 0, 2, "r5", "r", s);
  EXPECT_EQ(parent.name, "parent");
  EXPECT_EQ(parent.score, 85);
  EXPECT_EQ(parent.reason, "call-site-param");
  // Here r5 stands in the place of parent2 in one call and of cframe in the other, so the two
  // calls propose different names and none is taken.
  const text::Lines disagreeing = linesOf("spawnPart(r4, r5)\nspawnPart(r5, x)\n");
  EXPECT_EQ(inferFromCallSites(disagreeing, allLines(disagreeing), 0, 2, "r5", "r", s).name, "");
  // Only whole arguments count; digits are cut unless too little is left.
  const text::Lines picks = linesOf("pick(r1, r2, r3, r4, r5)\npick(r1 + 1)\n");
  EXPECT_EQ(inferFromCallSites(picks, allLines(picks), 0, 1, "r1", "r", s).name, "x1");
  EXPECT_EQ(inferFromCallSites(picks, allLines(picks), 0, 1, "r2", "r", s).name, "item");
  EXPECT_EQ(inferFromCallSites(picks, allLines(picks), 0, 1, "r3", "r", s).name, "");  // a register-named parameter
  EXPECT_EQ(inferFromCallSites(picks, allLines(picks), 0, 1, "r4", "r", s).name, "");  // "_"
  // end9 keeps its digit; without it the name would be end, a Lua keyword that cannot name a
  // variable.
  EXPECT_EQ(inferFromCallSites(picks, allLines(picks), 0, 1, "r5", "r", s).name, "end9");
  // The range now covers just the second line, where r1 is part of r1 + 1 and not an argument by
  // itself.
  EXPECT_EQ(inferFromCallSites(picks, allLines(picks), 1, 2, "r1", "r", s).name, "");
  EXPECT_EQ(inferFromCallSites(picks, allLines(picks), 0, 2, "r1", "r", FuncSignatures{}).name, "");
  // A call without its closing parenthesis on the line is passed over.
  const text::Lines open = linesOf("spawnPart(r4,\n");
  EXPECT_EQ(inferFromCallSites(open, allLines(open), 0, 1, "r4", "r", s).name, "");
}

TEST(InferMultilineTableCandidate, RobloxClassLists) {
  const text::LineDocument two(linesOf("local r3 = {\n    \"Part\",\n    \"Model\"\n}\nprint(r3)\n"));
  const NameCandidate c = inferMultilineTableCandidate(two, 0, 4);
  EXPECT_EQ(c.name, "classNames");
  EXPECT_EQ(c.score, 90);
  // A single class name is too little evidence for a list of them.
  const text::LineDocument one(linesOf("local r3 = {\n    \"Part\",\n}\n"));
  EXPECT_EQ(inferMultilineTableCandidate(one, 0, 3).name, "");
  // Class names are case-sensitive: "part" is none, and one such entry rejects the table even
  // though "Part" is valid.
  const text::LineDocument mixed(linesOf("local r3 = {\n    \"Part\",\n    \"part\",\n}\n"));
  EXPECT_EQ(inferMultilineTableCandidate(mixed, 0, 4).name, "");
  const text::LineDocument keyed(linesOf("local r3 = {\n    a = \"Part\",\n    \"Model\",\n}\n"));
  EXPECT_EQ(inferMultilineTableCandidate(keyed, 0, 4).name, "");
  // The table is the one accepted above, so the empty result comes from the end, which lies far
  // beyond the document and has to be refused without reading there.
  EXPECT_EQ(inferMultilineTableCandidate(two, 0, 99).name, "");
}

TEST(InferFactoryReturnVarName, TableReturnedFromAFactory) {
  const text::Lines lines = linesOf(
      "function M.newButton(parent)\n"
      "    local r1 = {}\n"
      "    r1.Parent = parent\n"
      "    return r1\n"
      "end\n");
  // The factory prefixes are capitalised: "newButton" is no factory.
  EXPECT_EQ(inferFactoryReturnVarName(text::LineDocument(lines), 1, 4, 4, "r1").name, "");
  const text::Lines factory = linesOf(
      "local function CreateWidget()\n"
      "    local r1 = {}\n"
      "    return r1\n"
      "end\n");
  const NameCandidate w = inferFactoryReturnVarName(text::LineDocument(factory), 1, 3, 4, "r1");
  EXPECT_EQ(w.name, "widget");
  EXPECT_EQ(w.score, 85);
  EXPECT_EQ(w.reason, "factory-return-table");
  // Returning r1.x hands out a field, so the factory's name says nothing about r1 itself.
  const text::Lines notReturned = linesOf("local function CreateWidget()\n    local r1 = {}\n    return r1.x\nend\n");
  EXPECT_EQ(inferFactoryReturnVarName(text::LineDocument(notReturned), 1, 3, 4, "r1").name, "");
  const text::Lines notFactory = linesOf("local function widget()\n    local r1 = {}\n    return r1\nend\n");
  EXPECT_EQ(inferFactoryReturnVarName(text::LineDocument(notFactory), 1, 3, 4, "r1").name, "");
}

TEST(InferRecordFieldAlias, TheOneFieldItIsStoredUnder) {
  struct Case {
    const char* what;
    const char* text;
    std::string want;
  };
  // An empty want covers both a lack of evidence and evidence that conflicts, as with owner and
  // target in the second row. Owner in the default-value row comes back as owner, with its first
  // letter in lower case.
  const Case cases[] = {
      {"a field store and a constructor entry agree", "state.owner = r2\nentry = { owner = r2, id = 1 }\n", "owner"},
      {"a second field disagrees", "state.owner = r2\nstate.target = r2\n", ""},
      {"self is no record", "self.owner = r2\n", ""},
      {"an entry line of a multi-line constructor, with a default", "    Owner = r2 or fallback,\n", "owner"},
      {"a single-entry constructor offers nothing", "entry = { owner = r2 }\n", ""},
      {"a register-named record is passed over", "r1.owner = r2\n", ""},
      {"a dunder field is passed over", "t.__index = r2\n", ""},
      {"a dotted record is passed over", "a.b.owner = r2\n", ""},
      {"a longer name is another variable", "state.owner = r22\nentry = { id = r2x, n = 1 }\n", ""},
  };
  // Documents whose prefix is the register prefix find the register's
  // lines in the generated-name index, the others in the index of all words.
  for (const char* documentPrefix : {"", "r"})
    for (const Case& c : cases) {
      const text::LineDocument lines(linesOf(c.text), documentPrefix);
      // Each row runs once per prefix and has to give the same answer both times; the prefix is
      // part of the message to tell the two runs apart.
      EXPECT_EQ(inferRecordFieldAlias(lines, 0, lines.size(), "r2", "r"), c.want) << c.what << " " << documentPrefix;
    }
}

}  // namespace
}  // namespace mordwyn::decompiler::naming

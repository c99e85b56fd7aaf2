#include "decompiler/naming/expr_text_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decompiler/naming/expr_text_scan.h"
#include "decompiler/types/roblox_type_system.h"

namespace mordwyn::decompiler {
namespace {

InferredType T(TypeKind k, bool optional = false, std::string name = {}) { return {k, optional, std::move(name)}; }
InferredType Named(std::string name, bool optional = false) { return T(TypeKind::Named, optional, std::move(name)); }
const InferredType kAny = T(TypeKind::Any);
const InferredType kNum = T(TypeKind::Number);
const InferredType kStr = T(TypeKind::String);
const InferredType kBool = T(TypeKind::Boolean);
const InferredType kTable = T(TypeKind::Table);
const InferredType kVec = T(TypeKind::Vector);

// x: number, s: string, v: vector, p: Part, w: any (not found).
TypeAnswer testLocals(std::string_view name, std::size_t) {
  if (name == "x" || name == "n") return kNum;
  if (name == "s") return kStr;
  if (name == "v") return kVec;
  if (name == "p") return Named("Part");
  return {};
}

std::string show(const InferredType& t) {
  static const char* kinds[] = {"none", "nil", "boolean", "number", "string", "table",
                                "function", "thread", "vector", "named", "any"};
  return std::string(kinds[static_cast<int>(t.Kind)]) + (t.Optional ? "?" : "") + (t.Name.empty() ? "" : " " + t.Name);
}

TEST(InferSourceExprType, LiteralsOperatorsAndLocals) {
  const localTypeLookup lookup = testLocals;
  struct Case {
    std::string text;
    InferredType want;
  };
  const std::vector<Case> cases = {
      {"", kAny},
      {"( )", kAny},
      {"(5)", kNum},
      {"((5))", kNum},
      {"-5", kNum},
      {"0x1F", kNum},
      {"1e-5", kNum},
      {"0b1010", kNum},
      {"1_000.5", kNum},
      {"-x", kNum},
      {"-s", kAny},
      {"-v", kVec},
      {"#t", kNum},
      {"not x", kBool},
      {"not(x)", kBool},
      {"a == b", kBool},
      {"a ~= b", kBool},
      {"a >= b", kBool},
      {"f(a < b)", kAny},  // the call rule, not a comparison
      {"\"a\" .. b", kStr},
      {"...", kAny},
      {"{}", kTable},
      {"{", kTable},
      {"{1, 2}", kTable},
      {"function(a) return a end", T(TypeKind::Function)},
      {"function (a) end", kAny},
      {"nil", T(TypeKind::Nil)},
      {"true", kBool},
      {"'x'", kStr},
      {"`y{z}`", kStr},
      {"a and 5", T(TypeKind::Number, true)},
      {"a and nil", T(TypeKind::Nil)},
      {"w or 5", kAny},
      {"nil or s", kStr},
      {"x or 5", kNum},
      {"if c then 1 elseif d then 2 else nil", T(TypeKind::Number, true)},
      {"if c then 1", kAny},
      {"if c then if d then 1 else 2 else 3", kNum},
      {"1 + 2 * 3", kNum},
      {"x // n", kNum},
      {"x % 2 ^ n", kNum},
      {"v * 2", kVec},
      {"v / 2", kVec},
      {"2 * v", kVec},
      {"v // 2", kAny},
      {"v + 2", kAny},
      {"2 / v", kAny},
      {"v + v", kVec},
      {"s + 1", kAny},
      {"x", kNum},
      {"w", kAny},
      {"tostring(x)", kStr},
      {"math.floor(x / 2)", kNum},
      {"foo(x)", kAny},
      {"Enum.KeyCode.E", kAny},  // no detector
      {"p.Position", kAny},      // no detector
  };
  for (const Case& c : cases)
    EXPECT_EQ(show(inferSourceExprType(c.text, 3, lookup, nullptr)), show(c.want)) << c.text;
}

TEST(InferSourceExprType, RobloxDetectorAnswersCallsFieldsAndMethods) {
  const ExternalTypeDetector roblox = NewRobloxTypeDetector();
  const localTypeLookup lookup = testLocals;
  struct Case {
    std::string text;
    InferredType want;
  };
  const std::vector<Case> cases = {
      {"Instance.new(\"Part\")", Named("Part")},
      {"Vector3.new(1, 2, 3) * 2", Named("Vector3")},
      {"Vector3.new(1, 2, 3) + Vector3.new(0, 1, 0)", Named("Vector3")},
      {"Enum.KeyCode.E", Named("Enum.KeyCode")},
      {"Enum.KeyCode", kAny},
      {"game", Named("DataModel")},
      {"game:GetService(\"Players\")", Named("Players")},
      {"game:GetService(\"Players\").LocalPlayer", Named("Player", true)},
      {"p.Position", Named("Vector3")},
      {"p:Clone()", Named("Part")},
      {"a:b.c()", kAny},
      {"tostring(p)", kStr},
      {"p or Instance.new(\"Part\")", Named("Part")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(show(inferSourceExprType(c.text, 0, lookup, &roblox)), show(c.want)) << c.text;
}

TEST(InferSourceExprType, DetectorIsAskedWithReceiverTypeAndStringArguments) {
  ExternalTypeDetector d;
  std::vector<std::string> seen;
  InferredType receiver;
  d.InferGlobalType = [](const std::string& g) -> TypeAnswer {
    if (g == "game") return Named("DataModel");
    return {};
  };
  d.InferMethodReturn = [&](const InferredType& r, const std::string& m, const std::vector<std::string>& args) {
    receiver = r;
    seen = args;
    seen.insert(seen.begin(), m);
    return Named("Players");
  };
  EXPECT_EQ(show(inferSourceExprType("game:GetService(\"Players\")", 0, {}, &d)), show(Named("Players")));
  EXPECT_EQ(show(receiver), show(Named("DataModel")));
  EXPECT_EQ(seen, (std::vector<std::string>{"GetService", "Players"}));
  // The receiver is inferred whatever it is, any included.
  inferSourceExprType("unknown:Method('a', 1)", 0, {}, &d);
  EXPECT_EQ(show(receiver), show(kAny));
  EXPECT_EQ(seen, (std::vector<std::string>{"Method", "a", ""}));
}

TEST(InferSourceExprType, DeepExpressionsAreBounded) {
  // Long chains of operators, calls and fields recurse once per link.
  std::string sum = "1";
  for (int i = 0; i < 20000; ++i) sum += " - 1";
  EXPECT_EQ(show(inferSourceExprType(sum, 0, {}, nullptr)), show(kAny));
  std::string shortSum = "1";
  for (int i = 0; i < 50; ++i) shortSum += " - 1";
  EXPECT_EQ(show(inferSourceExprType(shortSum, 0, {}, nullptr)), show(kNum));
  const ExternalTypeDetector roblox = NewRobloxTypeDetector();
  // Beyond the bound the receiver is any; GetService answers whatever the receiver.
  std::string chain = "game";
  for (int i = 0; i < 20000; ++i) chain += ":GetService(\"Players\")";
  EXPECT_EQ(show(inferSourceExprType(chain, 0, {}, &roblox)), show(Named("Players")));
  std::string fields = "game";
  for (int i = 0; i < 20000; ++i) fields += ".Parent";
  EXPECT_EQ(show(inferSourceExprType(fields, 0, {}, &roblox)), show(kAny));
  std::string negations(50000, '-');
  negations += "x";
  EXPECT_EQ(show(inferSourceExprType(negations, 0, testLocals, nullptr)), show(kAny));
  EXPECT_EQ(show(inferSourceExprType(std::string(100000, '(') + "5" + std::string(100000, ')'), 0, {}, nullptr)),
            show(kAny));
  EXPECT_EQ(show(inferSourceExprType(std::string(100, '(') + "5" + std::string(100, ')'), 0, {}, nullptr)), show(kNum));
}

TEST(TypeJoins, SubtypesOptionalsAndFallbacks) {
  const ExternalTypeDetector roblox = NewRobloxTypeDetector();
  const InferredType nil = T(TypeKind::Nil);
  EXPECT_EQ(show(joinWithExternalSubtype({}, kNum, &roblox)), show(kNum));
  EXPECT_EQ(show(joinWithExternalSubtype(kNum, kAny, &roblox)), show(kAny));
  EXPECT_EQ(show(joinWithExternalSubtype(nil, Named("Part"), &roblox)), show(Named("Part", true)));
  EXPECT_EQ(show(joinWithExternalSubtype(kNum, nil, &roblox)), show(T(TypeKind::Number, true)));
  EXPECT_EQ(show(joinWithExternalSubtype(nil, nil, &roblox)), show(nil));
  EXPECT_EQ(show(joinWithExternalSubtype(Named("Part"), Named("BasePart", true), &roblox)), show(Named("BasePart", true)));
  EXPECT_EQ(show(joinWithExternalSubtype(Named("BasePart"), Named("Part"), &roblox)), show(Named("BasePart")));
  EXPECT_EQ(show(joinWithExternalSubtype(Named("Part"), Named("BasePart"), nullptr)), show(kAny));
  EXPECT_EQ(show(joinWithExternalSubtype(Named("Part"), Named("Player"), &roblox)), show(kAny));
  EXPECT_EQ(show(joinWithExternalSubtype(kNum, kStr, &roblox)), show(kAny));

  EXPECT_EQ(show(inferOrFallbackType(nil, kStr, &roblox, "s")), show(kStr));
  EXPECT_EQ(show(inferOrFallbackType(Named("Part", true), Named("Part"), &roblox, "p")), show(Named("Part")));
  EXPECT_EQ(show(inferOrFallbackType(Named("Part"), Named("BasePart"), &roblox, "x:WaitForChild(\"P\")")),
            show(Named("Part")));
  EXPECT_EQ(show(inferOrFallbackType(Named("Part"), Named("BasePart", true), &roblox, "q")),
            show(Named("BasePart", true)));
  EXPECT_EQ(show(inferOrFallbackType(Named("Part", true), kAny, &roblox, "q")), show(Named("Part")));
  EXPECT_EQ(show(inferOrFallbackType(kNum, kAny, &roblox, "q")), show(kAny));
}

TEST(ExprTextScan, TopLevelScanners) {
  EXPECT_EQ(netBraceDelta("x = { -- {"), 1);
  EXPECT_EQ(netBraceDelta("s = \"{\""), 0);
  EXPECT_EQ(netBraceDelta("}, {"), 0);
  EXPECT_EQ(netBraceDelta("t = {'}'"), 1);
  EXPECT_EQ(lastTopLevelByte("a.b(c.d).e", '.'), 8);
  EXPECT_EQ(lastTopLevelByte("\"a.b\"", '.'), -1);
  EXPECT_EQ(stripOuterParens("((a))"), "a");
  EXPECT_EQ(stripOuterParens("(a) + (b)"), "(a) + (b)");
  EXPECT_EQ(stripOuterParens("(f)(x)"), "(f)(x)");
  EXPECT_EQ(stripOuterParens("(\")\")"), "\")\"");

  const std::string text = "a, {b, c}, \"x, y\"";
  EXPECT_EQ(splitTopLevel(text, ','), (std::vector<std::string_view>{"a", " {b, c}", " \"x, y\""}));
  EXPECT_EQ(splitTopLevel("", ','), (std::vector<std::string_view>{""}));
  EXPECT_EQ(splitTopLevel("'a\\', b', c", ','), (std::vector<std::string_view>{"'a\\', b'", " c"}));

  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(splitTopLevelKeyword("a or(b)", "or"), (Pieces{"a", "(b)"}));
  EXPECT_EQ(splitTopLevelKeyword("f(x)or y", "or"), (Pieces{"f(x)", "y"}));
  EXPECT_EQ(splitTopLevelKeyword("a or b or c", "or"), (Pieces{"a", "b", "c"}));
  EXPECT_TRUE(splitTopLevelKeyword("color", "or").empty());
  EXPECT_TRUE(splitTopLevelKeyword("a ornament", "or").empty());
  EXPECT_TRUE(splitTopLevelKeyword("x or", "or").empty());
  EXPECT_TRUE(splitTopLevelKeyword("f(a or b)", "or").empty());
  EXPECT_TRUE(splitTopLevelKeyword("\"a or b\"", "or").empty());

  EXPECT_EQ(extractConstStringArgs("\"Part\", x, 'y'"), (std::vector<std::string>{"Part", "", "y"}));
  EXPECT_TRUE(extractConstStringArgs("   ").empty());
  EXPECT_EQ(extractConstStringArgs("`Part`, \"a\\\"b\""), (std::vector<std::string>{"", "a\\\"b"}));

  EXPECT_EQ(extractIfExprBranches("if a then b elseif c then d else e"), (Pieces{"b", "d", "e"}));
  EXPECT_EQ(extractIfExprBranches("if a then if b then 1 else 2 else 3"), (Pieces{"if b then 1 else 2", "3"}));
  EXPECT_EQ(extractIfExprBranches("if(a)then f(\"else\") else g"), (Pieces{"f(\"else\")", "g"}));
  EXPECT_TRUE(extractIfExprBranches("if a then b").empty());
  EXPECT_TRUE(extractIfExprBranches("iffy").empty());

  for (const char* yes : {"a < b", "a <= b", "a > b", "a >= b", "a == b", "a ~= b"}) EXPECT_TRUE(hasTopLevelComparison(yes)) << yes;
  for (const char* no : {"a = b", "(a) -> b", "f(a < b)", "\"<\""}) EXPECT_FALSE(hasTopLevelComparison(no)) << no;
  EXPECT_TRUE(hasTopLevelConcat("a .. b"));
  EXPECT_FALSE(hasTopLevelConcat("..."));
  EXPECT_FALSE(hasTopLevelConcat("f(a .. b)"));
  EXPECT_FALSE(hasTopLevelConcat("a.b"));
}

TEST(ExprTextScan, ArithmeticSplit) {
  struct Case {
    std::string text, left, op, right;
  };
  const std::vector<Case> cases = {
      {"a + b * c", "a", "+", "b * c"},
      {"a * b - c", "a * b", "-", "c"},
      {"a - b - c", "a - b", "-", "c"},
      {"x ^ 2 ^ 3", "x ^ 2", "^", "3"},
      {"a // b", "a", "//", "b"},
      {"a * -b", "a", "*", "-b"},
      {"\"a\" + 1", "\"a\"", "+", "1"},
      {"f(x) % 2", "f(x)", "%", "2"},
      {"2e+5 - 1", "2e+5", "-", "1"},
  };
  for (const Case& c : cases) {
    const arithSplit s = splitTopLevelArith(c.text);
    ASSERT_TRUE(s.found) << c.text;
    EXPECT_EQ(s.left, c.left) << c.text;
    EXPECT_EQ(s.op, c.op) << c.text;
    EXPECT_EQ(s.right, c.right) << c.text;
  }
  for (const char* none : {"-x", "1e-5", "f(-1)", "a +", "{-1}", "\"a - b\""})
    EXPECT_FALSE(splitTopLevelArith(none).found) << none;
}

}  // namespace
}  // namespace mordwyn::decompiler

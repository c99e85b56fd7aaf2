/*
 * Checks how a type is inferred from the source text of a Luau expression, and the text scanners
 * used for that. The inference tests pass an expression with a lookup for local names and an
 * optional detector for Roblox globals, fields and methods, then compare the rendered types.
 * Further tests cover very deep expressions, the joining of two types, and the scanners that find
 * operators, keywords, arguments and branches outside brackets and strings. Where nothing certain
 * can be said, the expected type is any.
 */
#include "decompiler/naming/expr_text_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decompiler/naming/expr_text_scan.h"
#include "decompiler/types/roblox_type_system.h"

namespace mordwyn::decompiler::naming {
namespace {

types::InferredType t(types::TypeKind k, bool optional = false, std::string name = {}) { return {k, optional, std::move(name)}; }
types::InferredType named(std::string name, bool optional = false) { return t(types::TypeKind::Named, optional, std::move(name)); }
const types::InferredType kAny = t(types::TypeKind::Any);
const types::InferredType kNum = t(types::TypeKind::Number);
const types::InferredType kStr = t(types::TypeKind::String);
const types::InferredType kBool = t(types::TypeKind::Boolean);
const types::InferredType kTable = t(types::TypeKind::Table);
const types::InferredType kVec = t(types::TypeKind::Vector);

// x: number, s: string, v: vector, p: Part, w: any (not found).
types::TypeAnswer testLocals(std::string_view name, std::size_t) {
  // The position argument is ignored, so these names have the same type on every line.
  if (name == "x" || name == "n") return kNum;
  if (name == "s") return kStr;
  if (name == "v") return kVec;
  if (name == "p") return named("Part");
  return {};
}

// Renders a type as text so that a failed comparison is readable: an optional number is "number?",
// an optional Part "named? Part". The kind's numeric value indexes the array, so its entries must
// stay in the order of TypeKind.
std::string show(const types::InferredType& t) {
  static const char* kinds[] = {"none", "nil", "boolean", "number", "string", "table",
                                "function", "thread", "vector", "named", "any"};
  return std::string(kinds[static_cast<int>(t.kind)]) + (t.optional ? "?" : "") + (t.name.empty() ? "" : " " + t.name);
}

TEST(InferSourceExprType, LiteralsOperatorsAndLocals) {
  const LocalTypeLookup lookup = testLocals;
  struct Case {
    std::string text;
    types::InferredType want;
  };
  // "a and 5" is an optional number because a may be false or nil, while "nil or s" drops the nil
  // and is a plain string. "w or 5" stays any, since an unknown left side may be what comes out.
  // An if expression without an else has no complete set of branches and is any.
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
      {"function(a) return a end", t(types::TypeKind::Function)},
      {"function (a) end", kAny},
      {"nil", t(types::TypeKind::Nil)},
      {"true", kBool},
      {"'x'", kStr},
      {"`y{z}`", kStr},
      {"a and 5", t(types::TypeKind::Number, true)},
      {"a and nil", t(types::TypeKind::Nil)},
      {"w or 5", kAny},
      {"nil or s", kStr},
      {"x or 5", kNum},
      {"if c then 1 elseif d then 2 else nil", t(types::TypeKind::Number, true)},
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
  // The null detector leaves only literals, operators, locals and builtin calls to go by.
  for (const Case& c : cases)
    EXPECT_EQ(show(inferSourceExprType(c.text, 3, lookup, nullptr)), show(c.want)) << c.text;
}

TEST(InferSourceExprType, RobloxDetectorAnswersCallsFieldsAndMethods) {
  const types::ExternalTypeDetector roblox = types::newRobloxTypeDetector();
  const LocalTypeLookup lookup = testLocals;
  struct Case {
    std::string text;
    types::InferredType want;
  };
  // The receiver's type flows along a chain: game is a DataModel, GetService turns its string
  // argument into Players, and LocalPlayer on that is an optional Player. Clone gives back the
  // receiver's own type. Enum.KeyCode alone is any; only an item under it has a type.
  const std::vector<Case> cases = {
      {"Instance.new(\"Part\")", named("Part")},
      {"Vector3.new(1, 2, 3) * 2", named("Vector3")},
      {"Vector3.new(1, 2, 3) + Vector3.new(0, 1, 0)", named("Vector3")},
      {"Enum.KeyCode.E", named("Enum.KeyCode")},
      {"Enum.KeyCode", kAny},
      {"game", named("DataModel")},
      {"game:GetService(\"Players\")", named("Players")},
      {"game:GetService(\"Players\").LocalPlayer", named("Player", true)},
      {"p.Position", named("Vector3")},
      {"p:Clone()", named("Part")},
      {"a:b.c()", kAny},
      {"tostring(p)", kStr},
      {"p or Instance.new(\"Part\")", named("Part")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(show(inferSourceExprType(c.text, 0, lookup, &roblox)), show(c.want)) << c.text;
}

TEST(InferSourceExprType, DetectorIsAskedWithReceiverTypeAndStringArguments) {
  types::ExternalTypeDetector d;
  std::vector<std::string> seen;
  types::InferredType receiver;
  d.inferGlobalType = [](const std::string& g) -> types::TypeAnswer {
    if (g == "game") return named("DataModel");
    return {};
  };
  // Captures by reference, so receiver and seen hold the values of the latest call, and each
  // expectation below must follow its own inference.
  d.inferMethodReturn = [&](const types::InferredType& r, const std::string& m, const std::vector<std::string>& args) {
    receiver = r;
    seen = args;
    // Putting the method name in front lets one comparison check both the name and the arguments.
    seen.insert(seen.begin(), m);
    return named("Players");
  };
  EXPECT_EQ(show(inferSourceExprType("game:GetService(\"Players\")", 0, {}, &d)), show(named("Players")));
  // The receiver text "game" was typed first, through inferGlobalType, and the result was then
  // handed to the method callback.
  EXPECT_EQ(show(receiver), show(named("DataModel")));
  EXPECT_EQ(seen, (std::vector<std::string>{"GetService", "Players"}));
  // The receiver is inferred whatever it is, any included.
  inferSourceExprType("unknown:Method('a', 1)", 0, {}, &d);
  EXPECT_EQ(show(receiver), show(kAny));
  // The number 1 is no constant string, but it keeps an empty slot so that later arguments would
  // stay at their own positions.
  EXPECT_EQ(seen, (std::vector<std::string>{"Method", "a", ""}));
}

// Each pair of a very long and a short input shows that the bound cuts off only extreme nesting:
// the long one ends without exhausting the stack and gives any, the short one keeps its real type.
TEST(InferSourceExprType, DeepExpressionsAreBounded) {
  // Long chains of operators, calls and fields recurse once per link.
  std::string sum = "1";
  for (int i = 0; i < 20000; ++i) sum += " - 1";
  EXPECT_EQ(show(inferSourceExprType(sum, 0, {}, nullptr)), show(kAny));
  std::string shortSum = "1";
  for (int i = 0; i < 50; ++i) shortSum += " - 1";
  EXPECT_EQ(show(inferSourceExprType(shortSum, 0, {}, nullptr)), show(kNum));
  const types::ExternalTypeDetector roblox = types::newRobloxTypeDetector();
  // Beyond the bound the receiver is any; GetService answers whatever the receiver.
  std::string chain = "game";
  for (int i = 0; i < 20000; ++i) chain += ":GetService(\"Players\")";
  // The outermost call is handled first, so it can still answer Players from its own argument even
  // though the type deep inside the chain is given up.
  EXPECT_EQ(show(inferSourceExprType(chain, 0, {}, &roblox)), show(named("Players")));
  std::string fields = "game";
  for (int i = 0; i < 20000; ++i) fields += ".Parent";
  // A field has no such argument to go by; once the receiver is any, the result is any too.
  EXPECT_EQ(show(inferSourceExprType(fields, 0, {}, &roblox)), show(kAny));
  std::string negations(50000, '-');
  negations += "x";
  // A single "-x" is a number with these locals, so the any comes from the length of the chain.
  EXPECT_EQ(show(inferSourceExprType(negations, 0, testLocals, nullptr)), show(kAny));
  EXPECT_EQ(show(inferSourceExprType(std::string(100000, '(') + "5" + std::string(100000, ')'), 0, {}, nullptr)),
            show(kAny));
  // A hundred pairs of parentheses are within the bound and are still stripped down to the 5.
  EXPECT_EQ(show(inferSourceExprType(std::string(100, '(') + "5" + std::string(100, ')'), 0, {}, nullptr)), show(kNum));
}

TEST(TypeJoins, SubtypesOptionalsAndFallbacks) {
  const types::ExternalTypeDetector roblox = types::newRobloxTypeDetector();
  const types::InferredType nil = t(types::TypeKind::Nil);
  // A default-built type adds nothing to a join, so the other side comes back unchanged.
  EXPECT_EQ(show(joinWithExternalSubtype({}, kNum, &roblox)), show(kNum));
  EXPECT_EQ(show(joinWithExternalSubtype(kNum, kAny, &roblox)), show(kAny));
  // Nil does not widen a type to any; it only makes the other side optional, in either argument
  // order.
  EXPECT_EQ(show(joinWithExternalSubtype(nil, named("Part"), &roblox)), show(named("Part", true)));
  EXPECT_EQ(show(joinWithExternalSubtype(kNum, nil, &roblox)), show(t(types::TypeKind::Number, true)));
  EXPECT_EQ(show(joinWithExternalSubtype(nil, nil, &roblox)), show(nil));
  // The join picks the wider of two related types whichever side it is on, and an optional on
  // either side carries over.
  EXPECT_EQ(show(joinWithExternalSubtype(named("Part"), named("BasePart", true), &roblox)), show(named("BasePart", true)));
  EXPECT_EQ(show(joinWithExternalSubtype(named("BasePart"), named("Part"), &roblox)), show(named("BasePart")));
  // Without a detector there is no class hierarchy to consult, so even Part and BasePart are
  // unrelated names.
  EXPECT_EQ(show(joinWithExternalSubtype(named("Part"), named("BasePart"), nullptr)), show(kAny));
  // Unrelated classes become any; no common ancestor is looked for.
  EXPECT_EQ(show(joinWithExternalSubtype(named("Part"), named("Player"), &roblox)), show(kAny));
  EXPECT_EQ(show(joinWithExternalSubtype(kNum, kStr, &roblox)), show(kAny));

  // Here the second type can override the first: nil gives way to string, where
  // joinWithExternalSubtype would have made an optional string.
  EXPECT_EQ(show(inferOrFallbackType(nil, kStr, &roblox, "s")), show(kStr));
  EXPECT_EQ(show(inferOrFallbackType(named("Part", true), named("Part"), &roblox, "p")), show(named("Part")));
  // The narrower Part survives the wider BasePart that the WaitForChild call yields.
  EXPECT_EQ(show(inferOrFallbackType(named("Part"), named("BasePart"), &roblox, "x:WaitForChild(\"P\")")),
            show(named("Part")));
  EXPECT_EQ(show(inferOrFallbackType(named("Part"), named("BasePart", true), &roblox, "q")),
            show(named("BasePart", true)));
  // A named type outlasts an any and loses its optional mark, whereas the number below gives way
  // to any.
  EXPECT_EQ(show(inferOrFallbackType(named("Part", true), kAny, &roblox, "q")), show(named("Part")));
  EXPECT_EQ(show(inferOrFallbackType(kNum, kAny, &roblox, "q")), show(kAny));
}

TEST(ExprTextScan, TopLevelScanners) {
  // The dot at offset 5 is inside the call's parentheses and does not count; the one at offset 8
  // does.
  EXPECT_EQ(lastTopLevelByte("a.b(c.d).e", '.'), 8);
  EXPECT_EQ(lastTopLevelByte("\"a.b\"", '.'), -1);
  EXPECT_EQ(stripOuterParens("((a))"), "a");
  EXPECT_EQ(stripOuterParens("(a) + (b)"), "(a) + (b)");
  // The first parenthesis closes before the end of the text, so the outer two are not a pair and
  // must stay.
  EXPECT_EQ(stripOuterParens("(f)(x)"), "(f)(x)");
  // The parenthesis inside the quotes is text; counting it would close the pair too early.
  EXPECT_EQ(stripOuterParens("(\")\")"), "\")\"");

  const std::string text = "a, {b, c}, \"x, y\"";
  // Pieces keep their surrounding spaces and are views, so the split string has to outlive them.
  EXPECT_EQ(splitTopLevel(text, ','), (std::vector<std::string_view>{"a", " {b, c}", " \"x, y\""}));
  EXPECT_EQ(splitTopLevel("", ','), (std::vector<std::string_view>{""}));
  // The escaped quote does not end the string, so the comma after it is not a separator.
  EXPECT_EQ(splitTopLevel("'a\\', b', c", ','), (std::vector<std::string_view>{"'a\\', b'", " c"}));

  using Pieces = std::vector<std::string_view>;
  // Unlike splitTopLevel, the keyword split trims its pieces, and it returns an empty list when
  // there is no split. The keyword needs a word boundary on both sides, which is why "color" and
  // "ornament" do not match, and an operand after it, which "x or" lacks.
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
  // A backtick string may interpolate, so it counts as not constant; escapes in ordinary strings
  // are handed back undecoded.
  EXPECT_EQ(extractConstStringArgs("`Part`, \"a\\\"b\""), (std::vector<std::string>{"", "a\\\"b"}));

  EXPECT_EQ(extractIfExprBranches("if a then b elseif c then d else e"), (Pieces{"b", "d", "e"}));
  // The first else belongs to the inner if, so the scan has to count nested ifs to find the outer
  // branch.
  EXPECT_EQ(extractIfExprBranches("if a then if b then 1 else 2 else 3"), (Pieces{"if b then 1 else 2", "3"}));
  EXPECT_EQ(extractIfExprBranches("if(a)then f(\"else\") else g"), (Pieces{"f(\"else\")", "g"}));
  EXPECT_TRUE(extractIfExprBranches("if a then b").empty());
  EXPECT_TRUE(extractIfExprBranches("iffy").empty());

  for (const char* yes : {"a < b", "a <= b", "a > b", "a >= b", "a == b", "a ~= b"}) EXPECT_TRUE(hasTopLevelComparison(yes)) << yes;
  // An assignment's "=" and the ">" of an arrow share bytes with comparison operators and must not
  // be taken for them.
  for (const char* no : {"a = b", "(a) -> b", "f(a < b)", "\"<\""}) EXPECT_FALSE(hasTopLevelComparison(no)) << no;
  EXPECT_TRUE(hasTopLevelConcat("a .. b"));
  // Three dots are the vararg expression, not a concatenation followed by a dot.
  EXPECT_FALSE(hasTopLevelConcat("..."));
  EXPECT_FALSE(hasTopLevelConcat("f(a .. b)"));
  EXPECT_FALSE(hasTopLevelConcat("a.b"));
}

TEST(ExprTextScan, ArithmeticSplit) {
  struct Case {
    std::string text, left, op, right;
  };
  // The split falls at the last operator of the loosest level: "a * b - c" splits at the minus,
  // and "a - b - c" leaves "a - b" on the left, matching left-to-right evaluation. The plus in
  // "2e+5" belongs to the number.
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
    // When nothing was found the three parts mean nothing, so the check stops before comparing
    // them.
    const ArithSplit s = splitTopLevelArith(c.text);
    ASSERT_TRUE(s.found) << c.text;
    EXPECT_EQ(s.left, c.left) << c.text;
    EXPECT_EQ(s.op, c.op) << c.text;
    EXPECT_EQ(s.right, c.right) << c.text;
  }
  // None of these has a binary operator between two operands at the top level: the sign is
  // leading, part of an exponent, nested, quoted, or has nothing after it.
  for (const char* none : {"-x", "1e-5", "f(-1)", "a +", "{-1}", "\"a - b\""})
    EXPECT_FALSE(splitTopLevelArith(none).found) << none;
}

}  // namespace
}  // namespace mordwyn::decompiler::naming

// The combination rules of value regions, on hand-made picks and leaves:
// which rule applies for each shape of the two paths, the refusals, the
// if-expression limits and what counts as never false or nil.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/constant_folding.h"
#include "decompiler/expr/fake_function.h"
#include "decompiler/expr/logic_layout.h"
#include "decompiler/structure/value_combine.h"

namespace mordwyn::decompiler {
namespace {

using exprtest::FakeFunction;

constexpr int kTarget = 3;
constexpr int kTestPC = 4;

Value val(std::string text, int prec = kPrecName, EffectList effects = {}) {
  Value v = newValue(std::move(text), prec);
  v.Effects = std::move(effects);
  return v;
}

Value call(std::string text, int at) { return val(std::move(text), kPrecAtom, EffectList{at}); }

pick valuePick(Value v, bool truthy = false) { return plainPick(std::move(v), truthy); }
pick valuePick(std::string text, bool truthy = false) { return plainPick(val(std::move(text)), truthy); }

pick samePick(std::string text, int test = kTestPC) {
  pick p = plainPick(val(std::move(text)));
  p.kind = pickKind::same;
  p.test = test;
  return p;
}

pick seedPick(std::string text) {
  pick p = plainPick(val(std::move(text), kPrecAtom));
  p.kind = pickKind::seed;
  return p;
}

pick orPick(pick l, pick r) { return composePickExact("or", l, false, r); }
pick andPick(pick l, pick r) { return composePickExact("and", l, false, r); }

pick choiceOf(const char* c, const char* a, const char* b) {
  return plainPick(choiceExprWithLines(val(c), val(a), val(b), false));
}

Instruction testIns(std::uint8_t opcode, int a) {
  Instruction ins;
  ins.PC = kTestPC;
  ins.Op = opcode;
  ins.Name = opcodeTables().opcodeNames[opcode];
  ins.A = a;
  ins.NextPC = kTestPC + (opcode == op::JUMPIF || opcode == op::JUMPIFNOT ? 1 : 2);
  return ins;
}

condLeaf truthOf(const char* text, bool jumpIfTrue) { return truthLeaf(val(text), jumpIfTrue); }
condLeaf lessThan() { return compareLeaf(val("a"), "<", val("b"), false, {}); }

struct CombineCase {
  const char* rule;
  std::uint8_t opcode;
  int a;  // the tested register
  condLeaf leaf;
  pick J;
  pick F;
  const char* text;  // nullptr: refused
  bool exact = false;
};

valueCandidate freshRegion() {
  valueCandidate c;
  c.first = kTestPC;
  c.join = 20;
  c.target = kTarget;
  return c;
}

void runCases(const std::vector<CombineCase>& cases) {
  for (const CombineCase& c : cases) {
    FakeFunction fn({0});
    fn.frame().exact = c.exact;
    const valueCandidate region = freshRegion();
    Result<pick> out = valueCombine(fn, region, c.leaf, c.J, testIns(c.opcode, c.a), c.F);
    if (c.text == nullptr) {
      ASSERT_FALSE(out.ok()) << c.rule << " gave " << out->value.Text.str();
      EXPECT_TRUE(out.error().isUnstructured()) << c.rule;
      EXPECT_EQ(out.error().message, kValueRefused) << c.rule;
      continue;
    }
    ASSERT_TRUE(out.ok()) << c.rule << ": " << out.error().message;
    EXPECT_EQ(out->value.Text.str(), c.text) << c.rule;
    EXPECT_EQ(out->kind, pickKind::value) << c.rule;
  }
}

TEST(ValueCombine, TheTestedValueKeptOnOnePath) {
  runCases({
      {"1: JUMPIF keeps x on the jump path", op::JUMPIF, kTarget, truthOf("x", true), samePick("x"), valuePick("b"),
       "x or b"},
      {"1: JUMPIFNOT keeps x on the jump path", op::JUMPIFNOT, kTarget, truthOf("x", false), samePick("x"),
       valuePick("b"), "x and b"},
      {"2: JUMPIF keeps x on the fall path", op::JUMPIF, kTarget, truthOf("x", true), valuePick("b"), samePick("x"),
       "x and b"},
      {"2: JUMPIFNOT keeps x on the fall path", op::JUMPIFNOT, kTarget, truthOf("x", false), valuePick("b"),
       samePick("x"), "x or b"},
      {"1 on a register other than the target", op::JUMPIF, 0, truthOf("f()", true), samePick("f()"),
       valuePick("b"), "f() or b"},
      {"1 takes a seed as its other operand", op::JUMPIF, kTarget, truthOf("x", true), samePick("x"),
       seedPick("false"), "x or false"},
      {"3: both paths keep the value", op::JUMPIF, kTarget, truthOf("x", true), samePick("x"), samePick("x"), nullptr},
      {"3: kept by another test", op::JUMPIF, kTarget, truthOf("x", true), samePick("x", kTestPC - 2),
       valuePick("b"), nullptr},
      {"3: kept under a comparison", op::JUMPIFLT, 0, lessThan(), samePick("x"), valuePick("b"), nullptr},
  });
}

TEST(ValueCombine, NestedAndOrReassociated) {
  const pick b = valuePick("b");
  const pick c = valuePick("c");
  runCases({
      {"4: (N and b) or c", op::JUMPIFNOT, 0, truthOf("a", false), c, orPick(b, c), "a and b or c"},
      {"5: (P and b) or c", op::JUMPIFNOT, 0, truthOf("a", false), orPick(b, c), c, "not a and b or c"},
      {"6: (P or b) and c", op::JUMPIFNOT, 0, truthOf("a", false), c, andPick(b, c), "(not a or b) and c"},
      {"7: (N or b) and c", op::JUMPIFNOT, 0, truthOf("a", false), andPick(b, c), c, "(a or b) and c"},
      {"4 needs equal effects: same call text at another position is not alike", op::JUMPIFNOT, 0,
       truthOf("a", false), valuePick(call("f()", 9)), orPick(b, valuePick(call("f()", 7))),
       "if a then b or f() else f()"},
      {"4 with equal effects", op::JUMPIFNOT, 0, truthOf("a", false), valuePick(call("f()", 7)),
       orPick(b, valuePick(call("f()", 7))), "a and b or f()"},
  });
}

TEST(ValueCombine, BooleanLiterals) {
  runCases({
      {"8: the comparison itself", op::JUMPIFLT, 0, lessThan(), valuePick("true"), valuePick("false"), "a < b"},
      {"9: its negation", op::JUMPIFLT, 0, lessThan(), valuePick("false"), valuePick("true"), "not (a < b)"},
      {"8 needs a boolean test", op::JUMPIF, 0, truthOf("a", true), valuePick("true"), valuePick("false"),
       "if not a then false else true"},
      {"10: comparison or the call", op::JUMPIFLT, 0, lessThan(), valuePick("true"), valuePick(call("f()", 9)),
       "a < b or f()"},
      {"10 under a truth test of a non-boolean falls to 21", op::JUMPIF, 0, truthOf("a", true), valuePick("true"),
       valuePick(call("f()", 9)), "if not a then f() else true"},
      {"11: N and F", op::JUMPIFLT, 0, lessThan(), valuePick("false"), valuePick("y"), "not (a < b) and y"},
      {"12: P and J", op::JUMPIFLT, 0, lessThan(), valuePick("y"), valuePick("false"), "a < b and y"},
      {"13: N or J", op::JUMPIFLT, 0, lessThan(), valuePick("y"), valuePick("true"), "not (a < b) or y"},
      {"a literal with effects is no literal", op::JUMPIFLT, 0, lessThan(), valuePick(call("true", 3)),
       valuePick(call("false", 5)), "if not (a < b) then false else true"},
      {"a seed serves as the literal of 10", op::JUMPIFLT, 0, lessThan(), seedPick("true"), valuePick("y"),
       "a < b or y"},
      {"14: a seed that no literal rule takes", op::JUMPIF, 0, truthOf("a", true), seedPick("true"), valuePick("y"),
       nullptr},
      {"14: a seed on the fall path", op::JUMPIF, 0, truthOf("a", true), valuePick("y"), seedPick("false"), nullptr},
  });
}

TEST(ValueCombine, TruthyValuesOnTheTarget) {
  Value closure = val("function() end", kPrecAtom);
  closure.Closure = true;
  runCases({
      {"15: fall path never false", op::JUMPIFNOT, kTarget, truthOf("x", false), valuePick("5", true),
       valuePick(closure, true), "x and function() end or 5"},
      {"16: jump path never false", op::JUMPIFNOT, kTarget, truthOf("x", false), valuePick("5", true),
       valuePick(call("functions.get(y)", 8), truthyValue(val("functions.get(y)"))),
       "not x and 5 or functions.get(y)"},
      {"16 is left out in exact mode", op::JUMPIFNOT, kTarget, truthOf("x", false), valuePick("5", true),
       valuePick(call("functions.get(y)", 8)), "if x then functions.get(y) else 5", true},
      {"15 and 16 need the target tested", op::JUMPIFNOT, 0, truthOf("x", false), valuePick("5", true),
       valuePick("y"), "if x then y else 5"},
  });
}

TEST(ValueCombine, NeverFalseOrNil) {
  struct Case {
    const char* what;
    Value v;
    bool truthy;
  };
  Value closure = val("function(a)\n    return a\nend", kPrecAtom);
  closure.Closure = true;
  const std::vector<Case> cases = {
      {"a call whose name begins with function", call("functions.get(y)", 4), false},
      {"an index whose name begins with function", val("functionList[i]", kPrecAtom), false},
      {"a bare name function_", val("function_"), false},
      {"a function literal", closure, true},
      {"function literal text", val("function() end", kPrecAtom), true},
      {"a number", literalValue("5"), true},
      {"a string", literalValue("\"s\""), true},
      {"nil", literalValue("nil"), false},
      {"false", literalValue("false"), false},
      {"true", literalValue("true"), false},
      {"a name", val("x"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(truthyValue(c.v), c.truthy) << c.what;
}

TEST(ValueCombine, IfExpressionsSharingABranch) {
  runCases({
      {"17: nested else equals J", op::JUMPIFNOT, 0, truthOf("a", false), valuePick("d"), choiceOf("b", "c", "d"),
       "if a and b then c else d"},
      {"18: nested then equals J", op::JUMPIFNOT, 0, truthOf("a", false), valuePick("c"), choiceOf("b", "c", "d"),
       "if not a or b then c else d"},
      {"19: nested else equals F", op::JUMPIFNOT, 0, truthOf("a", false), choiceOf("b", "c", "d"), valuePick("d"),
       "if not a and b then c else d"},
      {"20: nested then equals F", op::JUMPIFNOT, 0, truthOf("a", false), choiceOf("b", "c", "d"), valuePick("c"),
       "if a or b then c else d"},
      {"21: otherwise a plain if-expression", op::JUMPIFNOT, 0, truthOf("a", false), valuePick("y"), valuePick("z"),
       "if a then z else y"},
      {"21 chains a nested else part", op::JUMPIFNOT, 0, truthOf("a", false), choiceOf("b", "c", "d"),
       valuePick("z"), "if a then z elseif b then c else d"},
      {"21 wraps a nested then part", op::JUMPIFNOT, 0, truthOf("a", false), valuePick("z"),
       choiceOf("b", "c", "d"), "if a then (if b then c else d) else z"},
  });
}

// "if a then <then> else 1", made exactly n bytes long.
pick thenOfLength(std::size_t n) {
  const std::size_t fixed = std::string("if a then  else 1").size();
  return valuePick(std::string(n - fixed, 'y'));
}

TEST(ValueCombine, IfExpressionLimits) {
  struct Case {
    const char* what;
    bool lineInfo;
    std::size_t bytes;
    int line;     // line of the then value (0: none)
    int elseLine;
    bool existing;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"120 bytes without line information", false, 120, 0, 0, false, true},
      {"121 bytes without line information", false, 121, 0, 0, false, false},
      {"121 bytes with line information but no start line", true, 121, 0, 0, false, false},
      {"120 bytes with line information but no start line", true, 120, 0, 0, false, true},
      {"any single-line length with a start line", true, 400, 3, 3, false, true},
      {"a start line without line information still counts bytes", false, 121, 3, 3, false, false},
      {"over two lines for a fresh temporary", true, 40, 3, 5, false, true},
      {"over two lines for an existing local", true, 40, 3, 5, true, false},
      {"over two lines without line information", false, 40, 3, 5, false, false},
  };
  for (const Case& c : cases) {
    FakeFunction fn({0, 0, 0, 0, 0, 0}, 8, 0, c.lineInfo ? std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}
                                                         : std::vector<std::int64_t>{});
    valueCandidate region = freshRegion();
    region.existingTarget = c.existing;
    pick F = thenOfLength(c.bytes);
    pick J = valuePick(literalValue("1"));
    if (c.line > 0) {
      F.value.StartLine = F.value.EndLine = c.line;
      J.value.StartLine = J.value.EndLine = c.elseLine;
    }
    Result<pick> out = valueCombine(fn, region, truthOf("a", false), J, testIns(op::JUMPIFNOT, 0), F);
    EXPECT_EQ(out.ok(), c.accepted) << c.what << (out.ok() ? " gave " + out->value.Text.str() : "");
    if (out.ok() && c.line == 0) {
      EXPECT_EQ(out->value.Text.size(), c.bytes) << c.what;
    }
  }
}

TEST(ValueCombine, ExistingTargetNamedInTheLines) {
  FakeFunction fn({0, 0, 0, 0, 0, 0}, 8, 0, {1, 2, 3, 4, 5, 6});
  const Lines lines = {"print(r3)"};
  const Lines other = {"local r3 = f()", "print(r3)"};
  for (const auto& [what, in, refused] :
       std::vector<std::tuple<const char*, const Lines*, bool>>{{"named before", &lines, true},
                                                               {"named only in its own declaration", &other, false}}) {
    valueCandidate region = freshRegion();
    region.namedIn = in;
    region.namedLines = in->size();
    region.targetName = "r3";
    pick F = valuePick("y");
    F.value.StartLine = F.value.EndLine = 3;
    pick J = valuePick(literalValue("1"));
    J.value.StartLine = J.value.EndLine = 5;
    Result<pick> out = valueCombine(fn, region, truthOf("a", false), J, testIns(op::JUMPIFNOT, 0), F);
    EXPECT_EQ(out.ok(), !refused) << what;
  }
}

}  // namespace
}  // namespace mordwyn::decompiler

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

namespace mordwyn::decompiler::structure {
namespace {

using expr::exprtest::FakeFunction;

// Checks how the two paths of a conditional jump that leave a value in one register are merged
// into a single expression. Builders make the parts: values, picks describing what a path leaves
// in the target, condition leaves and the test instruction. The tables pass them to valueCombine
// in the order jump path, then fall path, and compare the resulting text or the refusal. Row
// labels carry the rule number they aim at, so a text that changes shows which rule took over.
// Later tests add line information and region fields to reach the limits on if-expressions.
constexpr int kTarget = 3;
constexpr int kTestPC = 4;

// Effects hold the positions of instructions with side effects; an empty list marks a value that
// can be repeated or dropped in these tests.
expr::Value val(std::string text, int prec = expr::kPrecName, expr::EffectList effects = {}) {
  expr::Value v = expr::newValue(std::move(text), prec);
  v.effects = std::move(effects);
  return v;
}

// The position tells two calls with the same text apart: f() at 7 and f() at 9 are different
// calls.
expr::Value call(std::string text, int at) { return val(std::move(text), expr::kPrecAtom, expr::EffectList{at}); }

// The truthy flag is the caller's claim and is not worked out from the text, so valuePick("5")
// without it does not count as never false.
Pick valuePick(expr::Value v, bool truthy = false) { return plainPick(std::move(v), truthy); }
Pick valuePick(std::string text, bool truthy = false) { return plainPick(val(std::move(text)), truthy); }

// Stands for a path that leaves the tested value itself in the target. The test position says
// which jump it was tested by, and a position other than the current one leads to a refusal.
Pick samePick(std::string text, int test = kTestPC) {
  Pick p = plainPick(val(std::move(text)));
  p.kind = PickKind::same;
  p.test = test;
  return p;
}

// A seed is accepted where a rule uses it as an operand or literal, and refused where none does,
// as the rows of rules 1, 10 and 14 show.
Pick seedPick(std::string text) {
  Pick p = plainPick(val(std::move(text), expr::kPrecAtom));
  p.kind = PickKind::seed;
  return p;
}

// The composer is used instead of ready-made text because rules 4 to 7 have to get the operands
// back, for instance the b and the c out of "b or c".
Pick orPick(Pick l, Pick r) { return composePickExact("or", l, {}, r); }
Pick andPick(Pick l, Pick r) { return composePickExact("and", l, {}, r); }

// The arguments are condition, then value and else value: choiceOf("b", "c", "d") reads "if b then
// c else d".
Pick choiceOf(const char* c, const char* a, const char* b) {
  return plainPick(expr::choiceExprWithLines(val(c), val(a), val(b)));
}

bytecode::Instruction testIns(std::uint8_t opcode, int a) {
  bytecode::Instruction ins;
  ins.pc = kTestPC;
  ins.op = opcode;
  ins.name = bytecode::opcodeTables().opcodeNames[opcode];
  ins.a = a;
  // Comparison jumps have an extra word for their second operand, so JUMPIF at 4 continues at 5
  // and JUMPIFLT at 4 continues at 6.
  ins.nextPC = kTestPC + (opcode == bytecode::op::JUMPIF || opcode == bytecode::op::JUMPIFNOT ? 1 : 2);
  return ins;
}

// The flag must agree with the opcode of the row: true with JUMPIF, false with JUMPIFNOT. With
// false, the fall path is the one where the value holds.
expr::CondLeaf truthOf(const char* text, bool jumpIfTrue) { return expr::truthLeaf(val(text), jumpIfTrue); }
// Used with JUMPIFLT, where the jump path is the one on which a < b holds.
expr::CondLeaf lessThan() { return expr::compareLeaf(val("a"), "<", val("b"), false, {}); }

struct CombineCase {
  const char* rule;
  std::uint8_t opcode;
  int a;  // the tested register
  expr::CondLeaf leaf;
  // What the target holds when the jump is taken; j comes before f in the rows, as in the call to
  // valueCombine.
  Pick j;
  // What the target holds when the jump is not taken. In a plain if-expression whose condition is
  // the fall condition, this is the then value.
  Pick f;
  const char* text;  // nullptr: refused
  bool exact = false;
};

// Describes a region that starts at the test and writes register 3. Tests about existing locals or
// earlier lines set further fields on their own copy.
ValueCandidate freshRegion() {
  ValueCandidate c;
  c.first = kTestPC;
  c.join = 20;
  c.target = kTarget;
  return c;
}

void runCases(const std::vector<CombineCase>& cases) {
  for (const CombineCase& c : cases) {
    // A new function for each row keeps the exact setting of one row from reaching the next.
    FakeFunction fn({0});
    fn.frame().exact = c.exact;
    const ValueCandidate region = freshRegion();
    Result<Pick> out = valueCombine(fn, region, c.leaf, c.j, testIns(c.opcode, c.a), c.f);
    if (c.text == nullptr) {
      // The assertion returns from this helper if a value came back, because the checks below read
      // the error, which a successful result does not have.
      ASSERT_FALSE(out.ok()) << c.rule << " gave " << out->value.text.str();
      // A refusal must be of the unstructured kind and carry the shared message; another error
      // would mean that the combination failed for a different reason.
      EXPECT_TRUE(out.error().isUnstructured()) << c.rule;
      EXPECT_EQ(out.error().message, kValueRefused) << c.rule;
      continue;
    }
    ASSERT_TRUE(out.ok()) << c.rule << ": " << out.error().message;
    EXPECT_EQ(out->value.text.str(), c.text) << c.rule;
    // The result is an ordinary value even if one side was a kept value or a seed, so it can serve
    // as an operand of an enclosing region.
    EXPECT_EQ(out->kind, PickKind::value) << c.rule;
  }
}

// Jumping when x is true while keeping x gives "x or b", and jumping when it is false gives "x and
// b"; keeping x on the fall path swaps the two. A comparison leaves no tested value in a register,
// so a kept value under JUMPIFLT is refused.
TEST(ValueCombine, TheTestedValueKeptOnOnePath) {
  runCases({
      {"1: JUMPIF keeps x on the jump path", bytecode::op::JUMPIF, kTarget, truthOf("x", true), samePick("x"), valuePick("b"),
       "x or b"},
      {"1: JUMPIFNOT keeps x on the jump path", bytecode::op::JUMPIFNOT, kTarget, truthOf("x", false), samePick("x"),
       valuePick("b"), "x and b"},
      {"2: JUMPIF keeps x on the fall path", bytecode::op::JUMPIF, kTarget, truthOf("x", true), valuePick("b"), samePick("x"),
       "x and b"},
      {"2: JUMPIFNOT keeps x on the fall path", bytecode::op::JUMPIFNOT, kTarget, truthOf("x", false), valuePick("b"),
       samePick("x"), "x or b"},
      {"1 on a register other than the target", bytecode::op::JUMPIF, 0, truthOf("f()", true), samePick("f()"),
       valuePick("b"), "f() or b"},
      {"1 takes a seed as its other operand", bytecode::op::JUMPIF, kTarget, truthOf("x", true), samePick("x"),
       seedPick("false"), "x or false"},
      {"3: both paths keep the value", bytecode::op::JUMPIF, kTarget, truthOf("x", true), samePick("x"), samePick("x"), nullptr},
      {"3: kept by another test", bytecode::op::JUMPIF, kTarget, truthOf("x", true), samePick("x", kTestPC - 2),
       valuePick("b"), nullptr},
      {"3: kept under a comparison", bytecode::op::JUMPIFLT, 0, lessThan(), samePick("x"), valuePick("b"), nullptr},
  });
}

// In rule 4 the fall path gives b or c and the jump path gives c. With a true, "a and b or c"
// yields b or c, and with a false it yields c, so the shared c is written once. Sharing needs
// equal effects: f() at 9 and f() at 7 are two calls and stay apart in an if-expression.
TEST(ValueCombine, NestedAndOrReassociated) {
  const Pick b = valuePick("b");
  const Pick c = valuePick("c");
  runCases({
      {"4: (N and b) or c", bytecode::op::JUMPIFNOT, 0, truthOf("a", false), c, orPick(b, c), "a and b or c"},
      {"5: (P and b) or c", bytecode::op::JUMPIFNOT, 0, truthOf("a", false), orPick(b, c), c, "not a and b or c"},
      {"6: (P or b) and c", bytecode::op::JUMPIFNOT, 0, truthOf("a", false), c, andPick(b, c), "(not a or b) and c"},
      {"7: (N or b) and c", bytecode::op::JUMPIFNOT, 0, truthOf("a", false), andPick(b, c), c, "(a or b) and c"},
      {"4 needs equal effects: same call text at another position is not alike", bytecode::op::JUMPIFNOT, 0,
       truthOf("a", false), valuePick(call("f()", 9)), orPick(b, valuePick(call("f()", 7))),
       "if a then b or f() else f()"},
      {"4 with equal effects", bytecode::op::JUMPIFNOT, 0, truthOf("a", false), valuePick(call("f()", 7)),
       orPick(b, valuePick(call("f()", 7))), "a and b or f()"},
  });
}

// A comparison yields true or false, so "a < b" can replace the two literals. A truth test of a
// cannot: a may be 5, and returning it would give 5 instead of true, hence "if not a then false
// else true". A literal that carries effects is kept out of these rules as well.
TEST(ValueCombine, BooleanLiterals) {
  runCases({
      {"8: the comparison itself", bytecode::op::JUMPIFLT, 0, lessThan(), valuePick("true"), valuePick("false"), "a < b"},
      {"9: its negation", bytecode::op::JUMPIFLT, 0, lessThan(), valuePick("false"), valuePick("true"), "not (a < b)"},
      {"8 needs a boolean test", bytecode::op::JUMPIF, 0, truthOf("a", true), valuePick("true"), valuePick("false"),
       "if not a then false else true"},
      {"10: comparison or the call", bytecode::op::JUMPIFLT, 0, lessThan(), valuePick("true"), valuePick(call("f()", 9)),
       "a < b or f()"},
      {"10 under a truth test of a non-boolean falls to 21", bytecode::op::JUMPIF, 0, truthOf("a", true), valuePick("true"),
       valuePick(call("f()", 9)), "if not a then f() else true"},
      {"11: N and F", bytecode::op::JUMPIFLT, 0, lessThan(), valuePick("false"), valuePick("y"), "not (a < b) and y"},
      {"12: P and J", bytecode::op::JUMPIFLT, 0, lessThan(), valuePick("y"), valuePick("false"), "a < b and y"},
      {"13: N or J", bytecode::op::JUMPIFLT, 0, lessThan(), valuePick("y"), valuePick("true"), "not (a < b) or y"},
      {"a literal with effects is no literal", bytecode::op::JUMPIFLT, 0, lessThan(), valuePick(call("true", 3)),
       valuePick(call("false", 5)), "if not (a < b) then false else true"},
      {"a seed serves as the literal of 10", bytecode::op::JUMPIFLT, 0, lessThan(), seedPick("true"), valuePick("y"),
       "a < b or y"},
      {"14: a seed that no literal rule takes", bytecode::op::JUMPIF, 0, truthOf("a", true), seedPick("true"), valuePick("y"),
       nullptr},
      {"14: a seed on the fall path", bytecode::op::JUMPIF, 0, truthOf("a", true), valuePick("y"), seedPick("false"), nullptr},
  });
}

// "x and V or 5" is right only if V is never false or nil, since otherwise 5 would be chosen with
// x true. The row for rule 16 computes its flag with truthyValue: were functions.get(y) mistaken
// for a function literal, rule 15 would apply and give "x and functions.get(y) or 5". Rule 16
// needs this guarantee for the 5 instead, so its last operand may be any value.
TEST(ValueCombine, TruthyValuesOnTheTarget) {
  expr::Value closure = val("function() end", expr::kPrecAtom);
  closure.closure = true;
  runCases({
      {"15: fall path never false", bytecode::op::JUMPIFNOT, kTarget, truthOf("x", false), valuePick("5", true),
       valuePick(closure, true), "x and function() end or 5"},
      {"16: jump path never false", bytecode::op::JUMPIFNOT, kTarget, truthOf("x", false), valuePick("5", true),
       valuePick(call("functions.get(y)", 8), truthyValue(val("functions.get(y)"))),
       "not x and 5 or functions.get(y)"},
      {"16 is left out in exact mode", bytecode::op::JUMPIFNOT, kTarget, truthOf("x", false), valuePick("5", true),
       valuePick(call("functions.get(y)", 8)), "if x then functions.get(y) else 5", true},
      {"15 and 16 need the target tested", bytecode::op::JUMPIFNOT, 0, truthOf("x", false), valuePick("5", true),
       valuePick("y"), "if x then y else 5"},
  });
}

// Guards against judging by a prefix: functions.get(y), functionList[i] and function_ begin like a
// function literal but may be nil. Numbers and strings count because in Luau 0 and the empty
// string are true. The literal true is expected to give false here, so the rules for truthy values
// do not take it up.
TEST(ValueCombine, NeverFalseOrNil) {
  struct Case {
    const char* what;
    expr::Value v;
    bool truthy;
  };
  // This literal spans three lines and has the closure flag set; the row with the text "function()
  // end" has no flag and must be recognised from its text.
  expr::Value closure = val("function(a)\n    return a\nend", expr::kPrecAtom);
  closure.closure = true;
  const std::vector<Case> cases = {
      {"a call whose name begins with function", call("functions.get(y)", 4), false},
      {"an index whose name begins with function", val("functionList[i]", expr::kPrecAtom), false},
      {"a bare name function_", val("function_"), false},
      {"a function literal", closure, true},
      {"function literal text", val("function() end", expr::kPrecAtom), true},
      {"a number", expr::literalValue("5"), true},
      {"a string", expr::literalValue("\"s\""), true},
      {"nil", expr::literalValue("nil"), false},
      {"false", expr::literalValue("false"), false},
      {"true", expr::literalValue("true"), false},
      {"a name", val("x"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(truthyValue(c.v), c.truthy) << c.what;
}

// In rule 17 the fall path is "if b then c else d" and the jump path is d, so d is reached unless
// both a and b hold: "if a and b then c else d". Rules 18 to 20 are the same idea with the shared
// value in the other positions. Without sharing, a nested choice in the else part becomes an
// elseif, while one in the then part needs parentheses.
TEST(ValueCombine, IfExpressionsSharingABranch) {
  runCases({
      {"17: nested else equals J", bytecode::op::JUMPIFNOT, 0, truthOf("a", false), valuePick("d"), choiceOf("b", "c", "d"),
       "if a and b then c else d"},
      {"18: nested then equals J", bytecode::op::JUMPIFNOT, 0, truthOf("a", false), valuePick("c"), choiceOf("b", "c", "d"),
       "if not a or b then c else d"},
      {"19: nested else equals F", bytecode::op::JUMPIFNOT, 0, truthOf("a", false), choiceOf("b", "c", "d"), valuePick("d"),
       "if not a and b then c else d"},
      {"20: nested then equals F", bytecode::op::JUMPIFNOT, 0, truthOf("a", false), choiceOf("b", "c", "d"), valuePick("c"),
       "if a or b then c else d"},
      {"21: otherwise a plain if-expression", bytecode::op::JUMPIFNOT, 0, truthOf("a", false), valuePick("y"), valuePick("z"),
       "if a then z else y"},
      {"21 chains a nested else part", bytecode::op::JUMPIFNOT, 0, truthOf("a", false), choiceOf("b", "c", "d"),
       valuePick("z"), "if a then z elseif b then c else d"},
      {"21 wraps a nested then part", bytecode::op::JUMPIFNOT, 0, truthOf("a", false), valuePick("z"),
       choiceOf("b", "c", "d"), "if a then (if b then c else d) else z"},
  });
}

// "if a then <then> else 1", made exactly n bytes long.
Pick thenOfLength(std::size_t n) {
  // The fixed text is 17 bytes, so 120 bytes take 103 letters y. n must be at least 17, as the
  // unsigned subtraction would otherwise wrap to a huge length.
  const std::size_t fixed = std::string("if a then  else 1").size();
  return valuePick(std::string(n - fixed, 'y'));
}

TEST(ValueCombine, IfExpressionLimits) {
  struct Case {
    const char* what;
    bool lineInfo;
    std::size_t bytes;
    // The value is used as both start and end line, so neither operand spans lines by itself.
    int line;     // line of the then value (0: none)
    int elseLine;
    bool existing;
    bool accepted;
  };
  // The byte limit of 120 applies unless the function has line information and the value has a
  // start line; then even 400 bytes on one line pass. Values on different lines, such as 3 and 5,
  // need line information and a target that is not an existing local.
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
    // The six code words have one line entry each, which covers the test at position 4. An empty
    // vector is how a row asks for a function without line information.
    FakeFunction fn({0, 0, 0, 0, 0, 0}, 8, 0, c.lineInfo ? std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}
                                                         : std::vector<std::int64_t>{});
    ValueCandidate region = freshRegion();
    region.existingTarget = c.existing;
    Pick F = thenOfLength(c.bytes);
    Pick J = valuePick(expr::literalValue("1"));
    // With 0 both values keep the line fields they were built with, which is the case of no start
    // line.
    if (c.line > 0) {
      F.value.startLine = F.value.endLine = c.line;
      J.value.startLine = J.value.endLine = c.elseLine;
    }
    Result<Pick> out = valueCombine(fn, region, truthOf("a", false), J, testIns(bytecode::op::JUMPIFNOT, 0), F);
    EXPECT_EQ(out.ok(), c.accepted) << c.what << (out.ok() ? " gave " + out->value.text.str() : "");
    // Confirms that the text really has the length the row claims, so that the 120 and 121 byte
    // rows sit exactly on either side of the limit.
    if (out.ok() && c.line == 0) {
      EXPECT_EQ(out->value.text.size(), c.bytes) << c.what;
    }
  }
}

// Both lists contain print(r3), but the second also declares r3. A use that follows its
// declaration in the same lines does not block an if-expression over two lines, while a use of a
// name declared earlier does.
TEST(ValueCombine, ExistingTargetNamedInTheLines) {
  FakeFunction fn({0, 0, 0, 0, 0, 0}, 8, 0, {1, 2, 3, 4, 5, 6});
  const text::Lines lines = {"print(r3)"};
  const text::Lines other = {"local r3 = f()", "print(r3)"};
  for (const auto& [what, in, refused] :
       std::vector<std::tuple<const char*, const text::Lines*, bool>>{{"named before", &lines, true},
                                                               {"named only in its own declaration", &other, false}}) {
    ValueCandidate region = freshRegion();
    // The region holds a pointer, so the list has to outlive the call; both lists are locals of
    // the test for that reason.
    region.namedIn = in;
    // Setting the count to the full size puts all the lines of the list under consideration.
    region.namedLines = in->size();
    region.targetName = "r3";
    Pick F = valuePick("y");
    F.value.startLine = F.value.endLine = 3;
    Pick J = valuePick(expr::literalValue("1"));
    J.value.startLine = J.value.endLine = 5;
    Result<Pick> out = valueCombine(fn, region, truthOf("a", false), J, testIns(bytecode::op::JUMPIFNOT, 0), F);
    EXPECT_EQ(out.ok(), !refused) << what;
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::structure

// The statement forms of an assignment: plain, compound and function
// statement, for stored values made here.
#include <gtest/gtest.h>

#include <string>

#include "decompiler/translate/assignment.h"

namespace mordwyn::decompiler::translate {
namespace {

// The text already holds the whole function, so the naming cases show the target put in after the
// leading keyword: target `f` turns `function(a, b)` into `function f(a, b)`, while the lines
// below it stay as they are.
expr::Value function(bool native, std::string debugName) {
  expr::Value v = expr::newValue("function(a, b)\n    return a\nend", expr::kPrecAtom);
  v.closure = true;
  v.native = native;
  // An empty name leaves the value without a debug name. The two exact-mode cases differ in this
  // alone: for target `a.b`, no name gives `a.b = function(a, b)` and the name `b` gives `function
  // a.b(a, b)`.
  if (!debugName.empty()) v.setDebugName(expr::SharedText(debugName));
  return v;
}

// The value carries both the full text and the recorded operands. When the left operand equals the
// target, the result is built from operator and right side, `x += 1`; for target `y` the full text
// is used, `y = x * 2`.
expr::Value compound(std::string left, expr::BinaryOp op, std::string right) {
  expr::Value v = expr::newValue(left + " " + std::string(operatorText(op)) + " " + right, expr::kPrecAdd);
  v.setCompound(op, expr::SharedText(left), expr::SharedText(right));
  return v;
}

TEST(Assignment, StatementForms) {
  struct Case {
    const char* what;
    std::string target;
    expr::Value value;
    bool global;
    bool exact;
    std::string want;
  };
  const Case cases[] = {
      {"function into a global", "f", function(false, ""), true, false, "function f(a, b)\n    return a\nend"},
      {"function into a dotted path", "a.b", function(false, ""), false, false, "function a.b(a, b)\n    return a\nend"},
      {"native function", "M.run", function(true, ""), false, false, "@native function M.run(a, b)\n    return a\nend"},
      {"function into an indexed slot", "a[1]", function(false, ""), false, false,
       "a[1] = function(a, b)\n    return a\nend"},
      {"function into an upvalue", "up", function(false, ""), false, false, "up = function(a, b)\n    return a\nend"},
      {"exact mode, no debug name", "a.b", function(false, ""), false, true, "a.b = function(a, b)\n    return a\nend"},
      {"exact mode, a debug name", "a.b", function(false, "b"), false, true, "function a.b(a, b)\n    return a\nend"},
      {"compound of the target", "x", compound("x", expr::BinaryOp::Add, "1"), true, false, "x += 1"},
      {"compound concatenation", "t.f", compound("t.f", expr::BinaryOp::Concat, "a .. b"), false, false, "t.f ..= a .. b"},
      {"compound of another name", "y", compound("x", expr::BinaryOp::Mul, "2"), true, false, "y = x * 2"},
      {"plain", "t[k]", expr::newValue("v", expr::kPrecName), false, false, "t[k] = v"},
  };
  for (const Case& c : cases) EXPECT_EQ(assignment(c.target, c.value, c.global, c.exact), c.want) << c.what;
}

}  // namespace
}  // namespace mordwyn::decompiler::translate

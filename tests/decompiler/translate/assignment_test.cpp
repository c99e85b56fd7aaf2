// The statement forms of an assignment: plain, compound and function
// statement, for stored values made here.
#include <gtest/gtest.h>

#include <string>

#include "decompiler/translate/assignment.h"

namespace mordwyn::decompiler {
namespace {

Value function(bool native, std::string debugName) {
  Value v = newValue("function(a, b)\n    return a\nend", kPrecAtom);
  v.Closure = true;
  v.Native = native;
  if (!debugName.empty()) v.setDebugName(SharedText(debugName));
  return v;
}

Value compound(std::string left, BinaryOp op, std::string right) {
  Value v = newValue(left + " " + std::string(operatorText(op)) + " " + right, kPrecAdd);
  v.setCompound(op, SharedText(left), SharedText(right));
  return v;
}

TEST(Assignment, StatementForms) {
  struct Case {
    const char* what;
    std::string target;
    Value value;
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
      {"compound of the target", "x", compound("x", BinaryOp::Add, "1"), true, false, "x += 1"},
      {"compound concatenation", "t.f", compound("t.f", BinaryOp::Concat, "a .. b"), false, false, "t.f ..= a .. b"},
      {"compound of another name", "y", compound("x", BinaryOp::Mul, "2"), true, false, "y = x * 2"},
      {"plain", "t[k]", newValue("v", kPrecName), false, false, "t[k] = v"},
  };
  for (const Case& c : cases) EXPECT_EQ(assignment(c.target, c.value, c.global, c.exact), c.want) << c.what;
}

}  // namespace
}  // namespace mordwyn::decompiler

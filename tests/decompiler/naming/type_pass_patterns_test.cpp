#include "decompiler/naming/type_pass_patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mordwyn::decompiler::naming::naming_detail {
namespace {

TEST(ReadAssignment, ReadsTheThreeShapesAndNothingElse) {
  struct Case {
    std::string line;
    AssignShape shape;
    std::string target, op, value;
  };
  using enum AssignShape;
  const std::vector<Case> cases = {
      {"r1 = 5", Plain, "r1", "", "5"},
      {" \t  r1=foo(a, b)  ", Plain, "r1", "", "foo(a, b)"},
      {"r1\n=\f\r\tx", Plain, "r1", "", "x"},
      {"r1 =   ", Plain, "r1", "", ""},
      {"r1 == r2", Plain, "r1", "", "= r2"},
      {"r1 = {", Plain, "r1", "", "{"},
      {"r1 =", None, "", "", ""},
      {"r1", None, "", "", ""},
      {"r1 += 2", Compound, "r1", "+=", "2"},
      {"r1//=2", Compound, "r1", "//=", "2"},
      {"r1 /= 2", Compound, "r1", "/=", "2"},
      {"r1 ..= \"x\"", Compound, "r1", "..=", "\"x\""},
      {"r1 ^= r2 ", Compound, "r1", "^=", "r2"},
      {"r1 -=", None, "", "", ""},
      {"r1 .. = x", None, "", "", ""},
      {"r1, r2 = f()", Multi, "r1, r2", "", "f()"},
      {"a ,b\t,  c=1", Multi, "a ,b\t,  c", "", "1"},
      {"a, b", None, "", "", ""},
      {"a, = 1", None, "", "", ""},
      {"a, b.c = 1", None, "", "", ""},
      {"t.x = 1", None, "", "", ""},
      {"t[1] = 1", None, "", "", ""},
      {"1x = 2", None, "", "", ""},
      {"local x = 1", None, "", "", ""},
      {"\vx = 1", None, "", "", ""},
      {"x y = 1", None, "", "", ""},
      {"", None, "", "", ""},
  };
  for (const Case& c : cases) {
    const AssignmentLine a = readAssignment(c.line);
    EXPECT_EQ(a.shape, c.shape) << c.line;
    if (a.shape == None || c.shape == None) continue;
    EXPECT_EQ(a.target, c.target) << c.line;
    EXPECT_EQ(a.op, c.op) << c.line;
    EXPECT_EQ(a.value, c.value) << c.line;
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::naming::naming_detail

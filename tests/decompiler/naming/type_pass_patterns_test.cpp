/*
 * Checks readers that split one line of script text into the parts of an assignment or a local
 * declaration. Assignments are held to a fixed table of lines. For declarations, readByHand and
 * readByPattern each turn a line into a DeclarationReads, so one comparison covers three readers
 * and their three regular expressions. A table pins the results of both sides first, and random
 * lines then ask only that the two sides agree.
 */
#include "decompiler/naming/type_pass_patterns.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decompiler/naming/naming_patterns.h"

namespace mordwyn::decompiler::naming::naming_detail {
namespace {

TEST(ReadAssignment, ReadsTheThreeShapesAndNothingElse) {
  struct Case {
    std::string line;
    AssignShape shape;
    std::string target, op, value;
  };
  using enum AssignShape;
  // At least one character must follow the equals sign, and a blank is enough: "r1 =   " is Plain
  // with an empty value, while "r1 =" is None. The first equals sign ends the target, so "r1 ==
  // r2" reads as Plain with the value "= r2". Targets are bare identifiers, which rules out t.x
  // and t[1], and a Multi target keeps its inner blanks, as in "a ,b\t,  c".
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
    // For None the other fields are not compared, so the empty strings in those rows promise
    // nothing about what the reader leaves there.
    if (a.shape == None || c.shape == None) continue;
    EXPECT_EQ(a.target, c.target) << c.line;
    EXPECT_EQ(a.op, c.op) << c.line;
    EXPECT_EQ(a.value, c.value) << c.line;
  }
}

// The patterns the local readers follow, and what they capture; a match
// reads as "name|type|value".
struct DeclarationPatterns {
  std::unique_ptr<RE2> bare = compileLinePattern(R"re(^([ \t]*)local ([A-Za-z_][A-Za-z0-9_]*)$)re", "test");
  // The type cannot contain an equals sign, so the first one ends it. The value needs one
  // character, and the blanks before it give one back when nothing else is left: "local x =  "
  // yields the value " ".
  std::unique_ptr<RE2> value =
      compileLinePattern(R"re(^([ \t]*)local ([A-Za-z_][A-Za-z0-9_]*)(?:\s*:\s*([^=]+?))?\s*=\s*(.+)$)re", "test");
  // Here the type runs to the end of the line and may contain an equals sign. A line with a value
  // therefore matches too: "local x: number = 5" gives the type "number = 5".
  std::unique_ptr<RE2> bareTyped =
      compileLinePattern(R"re(^([ \t]*)local ([A-Za-z_][A-Za-z0-9_]*)(?:\s*:\s*(.+))?$)re", "test");
};
const DeclarationPatterns& declarationPatterns() {
  // The patterns are compiled once, on first use, and shared by the table and the 20000 random
  // rounds.
  static const DeclarationPatterns patterns;
  return patterns;
}

std::string shown(bool matched, const LocalDeclaration& d) {
  // A failed read shows as "-" whatever the fields hold, which matters because readByHand passes
  // the same declaration to three readers in turn.
  if (!matched) return "-";
  return std::string(d.name) + "|" + std::string(d.type) + "|" + std::string(d.value);
}

struct DeclarationReads {
  std::string bare, value, bareTyped;
  bool operator==(const DeclarationReads&) const = default;
};
std::ostream& operator<<(std::ostream& out, const DeclarationReads& r) {
  return out << "bare " << r.bare << ", value " << r.value << ", bare typed " << r.bareTyped;
}

DeclarationReads readByHand(std::string_view line) {
  DeclarationReads r;
  LocalDeclaration d;
  bool ok = readBareLocal(line, d);
  r.bare = shown(ok, d);
  ok = readValueLocal(line, d);
  r.value = shown(ok, d);
  ok = readBareTypedLocal(line, d);
  r.bareTyped = shown(ok, d);
  return r;
}

DeclarationReads readByPattern(const std::string& line) {
  const DeclarationPatterns& p = declarationPatterns();
  const re2::StringPiece text(line);
  DeclarationReads r;
  std::string name, type, value;
  // The null argument skips the first group, the indent, which the comparison leaves out.
  r.bare = RE2::FullMatch(text, *p.bare, nullptr, &name) ? name + "||" : "-";
  r.value = RE2::FullMatch(text, *p.value, nullptr, &name, &type, &value) ? name + "|" + type + "|" + value : "-";
  type.clear();
  r.bareTyped = RE2::FullMatch(text, *p.bareTyped, nullptr, &name, &type) ? name + "|" + type + "|" : "-";
  return r;
}

TEST(LocalDeclarations, ReadAsTheirPatternsDo) {
  struct Case {
    std::string line;
    DeclarationReads want;
  };
  const std::vector<Case> cases = {
      {"local x", {"x||", "-", "x||"}},
      {"\t  local r1 = foo(a)", {"-", "r1||foo(a)", "-"}},
      {"local x: number = 5", {"-", "x|number|5", "x|number = 5|"}},
      {"local x :\t Vector3  =  y == z", {"-", "x|Vector3|y == z", "x|Vector3  =  y == z|"}},
      {"local x: a:b = 1", {"-", "x|a:b|1", "x|a:b = 1|"}},
      {"local x:  = 1", {"-", "x| |1", "x|= 1|"}},
      {"local x:= 1", {"-", "-", "x|= 1|"}},
      {"local x =  ", {"-", "x|| ", "-"}},
      {"local x =", {"-", "-", "-"}},
      {"local x: T =", {"-", "-", "x|T =|"}},
      {"local x:  ", {"-", "-", "x| |"}},
      {"local x:", {"-", "-", "-"}},
      {"local x  ", {"-", "-", "-"}},
      {"local x, y = 1, 2", {"-", "-", "-"}},
      {"local  x = 1", {"-", "-", "-"}},
      {"local 1x = 1", {"-", "-", "-"}},
      {"\vlocal x", {"-", "-", "-"}},
      {"@native local x = 1", {"-", "-", "-"}},
      {"local function f(a)", {"-", "-", "-"}},
      {"  @native\t local function g_1 \t(", {"-", "-", "-"}},
      {"@nativelocal function f()", {"-", "-", "-"}},
      {"local function f", {"-", "-", "-"}},
      {"local function (a)", {"-", "-", "-"}},
      {"local functionf()", {"-", "-", "-"}},
      {"", {"-", "-", "-"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readByHand(c.line), c.want) << c.line;
    EXPECT_EQ(readByPattern(c.line), c.want) << c.line;
  }

  // The alphabet holds the characters that the patterns treat specially, so short random tails
  // often land on their boundaries. The heads "local" and "" add near misses that lack the keyword
  // or the blank after it.
  std::mt19937 rng(23);
  const std::string heads[] = {"local ", "\tlocal ", " local function ", "@native local function ", "local", ""};
  const std::string alphabet = "ax_9 \t\n\v:=(@,.";
  for (int round = 0; round < 20000; ++round) {
    std::string line = heads[std::uniform_int_distribution<std::size_t>(0, std::size(heads) - 1)(rng)];
    const int n = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int i = 0; i < n; ++i)
      line += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    ASSERT_EQ(readByHand(line), readByPattern(line)) << line;
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::naming::naming_detail

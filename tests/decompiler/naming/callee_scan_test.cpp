#include "decompiler/naming/callee_scan.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "decompiler/naming/naming_patterns.h"

namespace mordwyn::decompiler::naming {
namespace {

using Calls = std::vector<std::pair<std::string, std::size_t>>;

Calls scanned(std::string_view line) {
  Calls out;
  forEachCallee(line, [&](std::string_view name, std::size_t open) {
    out.emplace_back(name, open);
    return true;
  });
  return out;
}

// The calls the word-boundary pattern finds, consumed one after another.
Calls matched(std::string_view line) {
  static const std::unique_ptr<RE2> callee =
      naming_detail::compileLinePattern(R"re(\b([A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)*)\()re", "test");
  Calls out;
  re2::StringPiece rest(line.data(), line.size());
  std::string name;
  while (RE2::FindAndConsume(&rest, *callee, &name))
    out.emplace_back(name, static_cast<std::size_t>(rest.data() - line.data()) - 1);
  return out;
}

TEST(CalleeScan, FindsEachCallAsTheWordBoundaryPatternDoes) {
  struct Case {
    std::string line;
    Calls want;
  };
  const Case cases[] = {
      {"f(x)", {{"f", 1}}},
      {"a.b.c(x, g(y))", {{"a.b.c", 5}, {"g", 10}}},
      {"x1y(1) + 2z(3)", {{"x1y", 3}}},         // a name cannot start inside a number
      {"a.b c(1)", {{"c", 5}}},                 // a dotted name must run up to the "("
      {"t.(1) obj:m(2)", {{"m", 11}}},          // a method call's name starts after ":"
      {"s = \"q(\" .. h.(k)", {{"q", 6}}},      // strings are not skipped
      {"\xc3\xa9t(1)", {{"t", 3}}},             // a byte above 0x7f is no word character
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scanned(c.line), c.want) << c.line;
    EXPECT_EQ(matched(c.line), c.want) << c.line;
  }

  std::mt19937 rng(17);
  const std::string alphabet = "ab_Z09.(): \xc3\xa9\"";
  for (int round = 0; round < 5000; ++round) {
    std::string line;
    const int n = std::uniform_int_distribution<int>(0, 24)(rng);
    for (int i = 0; i < n; ++i)
      line += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    ASSERT_EQ(scanned(line), matched(line)) << line;
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::naming

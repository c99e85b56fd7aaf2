// The per-register index against the scans that read the lines afresh: the
// same usage candidate for every range and the same scope end for every
// register line, on random scripts long enough for the index's trees and
// on the fixture programs, before and after the edits a rename step makes
// (which the index learns from the document alone).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "decompiler/naming/register_usage_index.h"
#include "decompiler/naming/usage_name_rules.h"
#include "decompiler/passes/line_helpers.h"
#include "fixture_programs.h"
#include "scope_end_checks.h"
#include "support/test_data.h"

namespace mordwyn::decompiler::naming {
namespace {

namespace fs = std::filesystem;

const char* const kRegs[] = {"r1", "r2", "r3"};

// Line templates in which "@" stands for the register: each feeds one of
// the usage rules, the scope scan, or neither.
const char* const kUses[] = {
    "print(#@)", "print(@[1])", "@:FindFirstChild(\"x\")", "print(@.TTL)", "table.insert(@, x:Connect(f))",
    "for _, c in ipairs(@) do\n    c:Disconnect()", "@ += 1", "@ = @ + 1", "@ ..= \"x\"", "@ = math.max(@, 2)",
    "@ = {@[1]}", "print(@[t.Name])", "print(@[u.Key])", "print(@[index])", "print(@[i // 2])", "@.Index = 3",
    "@ = task.delay(1, f)", "@ = \"\"", "@ = nil", "@ = 0", "@ = {}", "@ = os.clock()", "@ = tick()",
    "@ = game:GetService(\"Players\")", "@ = Instance.new(\"Part\")", "local @ = workspace.Part", "local @",
    "task.cancel(@)", "print(@:QueryDescendants(\"x\"))", "print(\"@\")", "f(@, @)", "@ = f(@)"};
const char* const kValues[] = {"{}", "0", "\"\"", "", "itemCount", "os.clock()", "{"};

std::string withRegister(std::string_view text, std::string_view reg) {
  std::string out;
  for (const char c : text) {
    if (c == '@') {
      out += reg;
    } else {
      out += c;
    }
  }
  return out;
}

// Each script draws its lines from a few templates, so that the rules that
// need some uses and the absence of others come into play.
text::Lines randomScript(std::mt19937& random, std::size_t count) {
  std::vector<std::string_view> uses;
  for (std::size_t n = 2 + random() % 6; uses.size() < n;) uses.push_back(kUses[random() % std::size(kUses)]);
  text::Lines lines;
  std::size_t depth = 0;
  for (std::size_t l = 0; l < count; ++l) {
    const std::string indent(4 * depth, ' ');
    const std::string reg = kRegs[random() % std::size(kRegs)];
    switch (random() % 12) {
      case 0:
        lines.push_back(indent + "if " + reg + " then");
        ++depth;
        break;
      case 1:
        if (depth > 0) {
          --depth;
          lines.push_back(std::string(4 * depth, ' ') + "end");
        }
        break;
      default: {
        const std::string text = withRegister(uses[random() % uses.size()], reg);
        for (std::size_t start = 0; start <= text.size();) {
          const std::size_t end = std::min(text.find('\n', start), text.size());
          lines.push_back(indent + text.substr(start, end - start));
          start = end + 1;
        }
        break;
      }
    }
  }
  while (depth > 0) lines.push_back(std::string(4 * --depth, ' ') + "end");
  return lines;
}

void expectSameAnswers(RenameSession& trees, RenameSession& direct, std::mt19937& random) {
  const text::Lines& lines = trees.lines();
  for (const char* reg : kRegs) {
    const std::vector<std::size_t>* regLines = trees.registerLines(reg);
    for (int q = 0; q < 60; ++q) {
      std::size_t from = random() % (lines.size() + 1);
      std::size_t to = random() % (lines.size() + 2);
      if (q % 3 == 0) to = lines.size();
      if (from > to) std::swap(from, to);
      const std::string_view value = kValues[q % std::size(kValues)];
      const bool hasValue = !value.empty();
      const NameCandidate plain = inferLocalUsageCandidateIndexed(lines, from, to, reg, value, hasValue, *regLines);
      const NameCandidate indexed = trees.usage().usageCandidate(from, to, reg, value, hasValue);
      ASSERT_EQ(plain.name, indexed.name) << reg << " [" << from << ", " << to << ") value " << value;
      ASSERT_EQ(plain.score, indexed.score) << reg << " [" << from << ", " << to << ")";
      ASSERT_EQ(plain.reason, indexed.reason) << reg << " [" << from << ", " << to << ")";
    }
    // A range that ends at a loop over the register: the line after it
    // (the Disconnect) lies outside.
    for (std::size_t li = 0; li < lines.size(); ++li) {
      if (lines[li].find("in ipairs(") == std::string::npos) continue;
      for (const std::size_t to : {li + 1, li + 2}) {
        const std::size_t from = random() % (li + 1);
        const NameCandidate plain = inferLocalUsageCandidateIndexed(lines, from, to, reg, "{}", true, *regLines);
        const NameCandidate indexed = trees.usage().usageCandidate(from, to, reg, "{}", true);
        ASSERT_EQ(plain.name, indexed.name) << reg << " [" << from << ", " << to << ")";
      }
    }
  }
  naming_test::expectSameScopeEnds(trees, direct);
}

// A rename step's edits: a register renamed in a run of its lines (to a
// name, or to another register, whose word list then grows), and
// assignments turned into declarations, made the same in both sessions.
void renameSome(RenameSession& trees, RenameSession& direct, std::mt19937& random) {
  auto edit = [&](std::size_t j, std::string text) {
    direct.document().setLine(j, text);
    trees.document().setLine(j, std::move(text));
  };
  const text::Lines& lines = trees.lines();
  const std::string from = kRegs[random() % std::size(kRegs)];
  const std::string to = random() % 3 == 0   ? kRegs[random() % std::size(kRegs)]
                         : random() % 2 == 0 ? "index"
                                             : "part";
  const std::size_t start = random() % lines.size();
  for (std::size_t j = start; j < lines.size() && j < start + 40; ++j) edit(j, passes::replaceIdentInLine(lines[j], from, to));
  for (std::size_t j = 0; j < lines.size(); ++j) {
    const std::size_t k = text::indentOf(lines[j]);
    const std::string_view t = std::string_view(lines[j]).substr(k);
    if (t.substr(0, 1) == "r" && t.find(" = ") != std::string_view::npos && random() % 4 == 0)
      edit(j, std::string(k, ' ') + "local " + std::string(t));
  }
}

TEST(RegisterUsageIndex, RandomScriptsGiveTheSameAnswers) {
  std::mt19937 random(20261216);
  for (int script = 0; script < 120; ++script) {
    const text::Lines lines = randomScript(random, 40 + random() % 400);
    SCOPED_TRACE(script);
    // Every range through the trees, or short ones read directly.
    RenameSession trees(lines, "r", script % 2 == 0 ? 0 : 64);
    RenameSession direct(lines, "r", naming_test::kDirectAlways);
    expectSameAnswers(trees, direct, random);
    for (int round = 0; round < 3; ++round) {
      renameSome(trees, direct, random);
      expectSameAnswers(trees, direct, random);
    }
  }
}

// Edits that keep every word list as it is: a stop that left its list (an
// assignment found not name-worthy, one rewritten to no stop) comes back,
// and one that came back leaves again.
TEST(RegisterUsageIndex, StopsFollowEditsInAndOutOfTheirLists) {
  const text::Lines lines = {"local r1 = f()",
                             "r1 = g(r1)",
                             "print(r1)",
                             "r1 = game:GetService(\"Players\")",
                             "if r1 then",
                             "    r1 = 0",
                             "    local r1 = workspace.Part",
                             "end",
                             "r1 = h(r1)",
                             "print(r1)"};
  RenameSession trees(lines, "r", 0), direct(lines, "r", naming_test::kDirectAlways);
  naming_test::expectSameScopeEnds(trees, direct);
  const std::pair<std::size_t, const char*> edits[] = {
      {1, "local r1 = g(r1)"},  {3, "print(r1)"},       {3, "r1 = game:GetService(\"Players\")"},
      {1, "r1 = g(r1)"},        {8, "local r1 = h(r1)"}, {6, "    print(r1)"},
      {6, "    local r1 = workspace.Part"}, {2, "r1 = Instance.new(\"Part\", r1)"}, {8, "print(r1)"}};
  for (const auto& [line, text] : edits) {
    SCOPED_TRACE(text);
    trees.document().setLine(line, text);
    direct.document().setLine(line, text);
    naming_test::expectSameScopeEnds(trees, direct);
  }
}

TEST(RegisterUsageIndex, FixtureProgramsGiveTheSameAnswers) {
  const std::vector<fs::path> programs = mordwyn::testing::dataFiles("luau/programs", ".luau");
  ASSERT_FALSE(programs.empty());
  std::mt19937 random(7);
  for (const fs::path& path : programs) {
    SCOPED_TRACE(path.filename().string());
    const text::Lines original = naming_test::readProgram(path);
    const text::Lines lines = naming_test::withRegisterNames(original, naming_test::renamableLocals(original));
    RenameSession trees(lines, "r", 0);
    RenameSession direct(lines, "r", naming_test::kDirectAlways);
    expectSameAnswers(trees, direct, random);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::naming

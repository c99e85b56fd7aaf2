// The scope scan with a shared candidate cache against the scan that asks
// the value rule afresh: the same end for every register assignment of the
// fixture programs (with register names) and of random scripts, the cache
// carried across all the questions of one script as the steps carry it.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "decompiler/naming/local_renaming.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/scoped_names.h"
#include "fixture_programs.h"
#include "support/test_data.h"

namespace mordwyn::decompiler {
namespace {

namespace fs = std::filesystem;
using naming_detail::trimmedLine;

// Every "rN = ..." and "local rN ..." line asks where rN's scope ends.
void expectSameScopeEnds(const Lines& lines) {
  RhsCandidateCache cache;
  PromotionIndex promotions(lines, "r");
  const RegLineIndex index = buildRegLineIndex(lines, "r");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view t = trimmedLine(lines[i]);
    if (t.substr(0, 6) == "local ") t.remove_prefix(6);
    std::size_t n = 0;
    while (n < t.size() && (n == 0 ? t[n] == 'r' : (t[n] >= '0' && t[n] <= '9'))) ++n;
    if (n < 2) continue;
    const std::string reg(t.substr(0, n));
    const std::size_t k = indentOf(lines[i]);
    const std::size_t stop = blockEnd(lines, i, static_cast<std::ptrdiff_t>(k));
    const std::vector<std::size_t>* regLines = registerLines(index, reg);
    for (const std::string_view name : {std::string_view{}, std::string_view{"now"}, std::string_view{"part"}}) {
      const effectiveScopeEnd fresh = findEffectiveScopeEnd(lines, i + 1, stop, k, reg, name, "r", regLines, &promotions);
      const effectiveScopeEnd cached =
          findEffectiveScopeEnd(lines, i + 1, stop, k, reg, name, "r", regLines, &promotions, &cache);
      ASSERT_EQ(fresh.end, cached.end) << "line " << i << ": " << lines[i];
      ASSERT_EQ(fresh.redeclaration, cached.redeclaration) << "line " << i << ": " << lines[i];
    }
  }
}

TEST(ScopeEndCache, FixtureProgramsGiveTheSameEnds) {
  const std::vector<fs::path> programs = mordwyn::testing::dataFiles("luau/programs", ".luau");
  ASSERT_FALSE(programs.empty());
  for (const fs::path& path : programs) {
    SCOPED_TRACE(path.filename().string());
    const Lines original = naming_test::readProgram(path);
    expectSameScopeEnds(naming_test::withRegisterNames(original, naming_test::renamableLocals(original)));
  }
}

TEST(ScopeEndCache, RandomScriptsGiveTheSameEnds) {
  const char* const values[] = {"os.clock()", "tick()", "task.delay(1, f)", "task.spawn(f)", "#t", "#t + 1",
                                "game:GetService(\"Players\")", "Instance.new(\"Part\")", "1", "-1", "\"x\"",
                                "r1", "r2 + 1", "{", "nil", "workspace.Part", "next(t)", "f(r3)"};
  const char* const regs[] = {"r1", "r2", "r3"};
  std::mt19937 random(20261216);
  for (int script = 0; script < 200; ++script) {
    Lines lines;
    std::size_t depth = 0;
    const std::size_t count = 5 + random() % 60;
    for (std::size_t l = 0; l < count; ++l) {
      const std::string indent(4 * depth, ' ');
      const std::string reg = regs[random() % std::size(regs)];
      switch (random() % 7) {
        case 0: lines.push_back(indent + "local " + reg + " = " + values[random() % std::size(values)]); break;
        case 1: lines.push_back(indent + "print(" + reg + ")"); break;
        case 2:
          lines.push_back(indent + "if " + reg + " then");
          ++depth;
          break;
        case 3:
          if (depth > 0) {
            --depth;
            lines.push_back(std::string(4 * depth, ' ') + "end");
          }
          break;
        default: lines.push_back(indent + reg + " = " + values[random() % std::size(values)]); break;
      }
    }
    while (depth > 0) lines.push_back(std::string(4 * --depth, ' ') + "end");
    SCOPED_TRACE(script);
    expectSameScopeEnds(lines);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler

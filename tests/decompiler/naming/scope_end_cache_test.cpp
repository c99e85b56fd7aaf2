// The scope scan through the usage index's stop lists against the scan
// that reads every register line: the same end for every register
// assignment of the fixture programs (with register names) and of random
// scripts, each session's caches carried across all the questions of one
// script as the steps carry them.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fixture_programs.h"
#include "scope_end_checks.h"
#include "support/test_data.h"

namespace mordwyn::decompiler::naming {
namespace {

namespace fs = std::filesystem;
TEST(ScopeEndCache, FixtureProgramsGiveTheSameEnds) {
  const std::vector<fs::path> programs = mordwyn::testing::dataFiles("luau/programs", ".luau");
  ASSERT_FALSE(programs.empty());
  for (const fs::path& path : programs) {
    SCOPED_TRACE(path.filename().string());
    const text::Lines original = naming_test::readProgram(path);
    naming_test::expectSameScopeEnds(naming_test::withRegisterNames(original, naming_test::renamableLocals(original)));
  }
}

TEST(ScopeEndCache, RandomScriptsGiveTheSameEnds) {
  const char* const values[] = {"os.clock()", "tick()", "task.delay(1, f)", "task.spawn(f)", "#t", "#t + 1",
                                "game:GetService(\"Players\")", "Instance.new(\"Part\")", "1", "-1", "\"x\"",
                                "r1", "r2 + 1", "{", "nil", "workspace.Part", "next(t)", "f(r3)"};
  const char* const regs[] = {"r1", "r2", "r3"};
  std::mt19937 random(20261216);
  for (int script = 0; script < 200; ++script) {
    text::Lines lines;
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
    naming_test::expectSameScopeEnds(lines);
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::naming

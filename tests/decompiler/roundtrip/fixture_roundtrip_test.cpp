// The fixture programs with their locals and loop variables renamed to
// register names, as a decompiler without debug names would write them,
// then named again by the whole pass: each program must print exactly what
// it printed before. Also reports how many register names the pass leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <re2/re2.h>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/naming/scoped_names.h"
#include "decompiler/naming/semantic_names.h"
#include "decompiler/text/generated_names.h"
#include "decompiler/text/line_document.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/naming/fixture_programs.h"
#include "decompiler/naming/naming_test_support.h"
#include "support/test_data.h"

namespace mordwyn::decompiler::roundtrip {
namespace {

// How many distinct generated register names the lines hold.
std::size_t registerNamesIn(const text::Lines& lines) {
  const text::LineDocument document(lines, "r");
  std::size_t count = 0;
  for (const auto& [word, at] : document.words().all()) count += text::isGeneratedRegName(word, "r") ? 1 : 0;
  return count;
}

namespace fs = std::filesystem;
using naming::naming_test::linesOf;
using naming::naming_test::readProgram;
using naming::naming_test::renamableLocals;

TEST(FixtureRoundTrip, RenamedProgramsPrintTheSame) {
  const auto runner = naming::naming_test::luauRunner();
  if (!runner) GTEST_SKIP() << "the Luau runner is not in ../shared/tools/luau/bin";
  const std::vector<fs::path> programs = mordwyn::testing::dataFiles("luau/programs", ".luau");
  ASSERT_FALSE(programs.empty());

  std::size_t generated = 0, kept = 0, checked = 0;
  for (const fs::path& path : programs) {
    SCOPED_TRACE(path.filename().string());
    const text::Lines original = readProgram(path);
    if (registerNamesIn(original) > 0) continue;  // the program uses register-like names itself
    const std::vector<std::string> names = renamableLocals(original);
    const text::Lines registers = naming::naming_test::withRegisterNames(original, names);

    const auto want = naming::naming_test::runLuau(*runner, original);
    const auto asRegisters = naming::naming_test::runLuau(*runner, registers);
    if (asRegisters.output != want.output) continue;  // a rename the whole-file replacement cannot do safely
    ++checked;
    const text::Lines named = naming::withSemanticNames(registers, "r");
    const auto got = naming::naming_test::runLuau(*runner, named);
    EXPECT_EQ(got.output, want.output) << naming::naming_test::textOf(named);

    generated += names.size();
    kept += registerNamesIn(named);
  }
  EXPECT_GT(checked, programs.size() / 2);
  if (generated > 0)
    std::printf("[ figures  ] %zu programs, %zu register-named locals, %zu (%.1f%%) keep a register name\n", checked,
                generated, kept, 100.0 * static_cast<double>(kept) / static_cast<double>(generated));
}

}  // namespace
}  // namespace mordwyn::decompiler::roundtrip

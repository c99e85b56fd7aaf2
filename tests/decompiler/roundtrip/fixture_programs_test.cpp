/*
 * Runs each Luau fixture program through renaming and then temporary elimination, and compares
 * what the rewritten text prints with the recorded .out file of the same stem. The source is read
 * raw, its leading tabs become spaces, and it stays a list of lines until it is joined for the
 * luau tool. The wording may change freely; the output may not.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "decompiler/naming/script_renaming.h"
#include "decompiler/passes/temp_elimination.h"
#include "support/luau_tools.h"
#include "support/pass_text.h"

namespace mordwyn::decompiler::roundtrip {
namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Leading tabs as four spaces each, the layout the passes read.
text::Lines spacedLines(const std::string& text) {
  text::Lines lines = testing::splitLines(text);
  for (std::string& line : lines) {
    std::size_t tabs = 0;
    while (tabs < line.size() && line[tabs] == '\t') ++tabs;
    // Two leading tabs and x become eight spaces and x, while a tab further along, perhaps inside
    // a string, stays as it is.
    line = std::string(4 * tabs, ' ') + line.substr(tabs);
  }
  return lines;
}

// The fixture programs are human-written: the passes must leave every one
// compiling and printing what it printed before, with and without line
// information.
TEST(TextPasses, FixtureProgramsBehaveTheSameAfterThePasses) {
  if (!testing::luauToolsPresent()) GTEST_SKIP() << "the Luau tools are absent at " << testing::luauBinDir();
  const std::filesystem::path dir = std::filesystem::path(MORDWYN_TEST_DATA) / "luau";
  // The process id keeps test processes that run side by side out of each other's folder.
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("mordwyn-fixture-passes-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "programs")) {
    if (entry.path().extension() != ".luau") continue;
    const std::string expected = readFile(dir / "expected" / (entry.path().stem().string() + ".out"));
    const text::Lines lines = spacedLines(readFile(entry.path()));
    for (bool lineInfo : {false, true}) {
      // Renamed afresh for each setting, because the elimination below takes the lines by move.
      text::Lines rewritten = naming::renameSemanticLocalsForScript(lines, "r", entry.path().stem().string());
      rewritten = passes::eliminateTempVars(std::move(rewritten), "r", lineInfo);
      const std::string text = testing::joinLines(rewritten);
      const testing::ToolRun got = testing::runLuauTool("luau", "", text, scratch);
      EXPECT_EQ(got.output, expected) << entry.path().filename() << "\n" << text;
    }
    ++checked;
  }
  // A folder without .luau files would otherwise pass with nothing compared.
  EXPECT_GT(checked, 0);
  std::filesystem::remove_all(scratch);
}

}  // namespace
}  // namespace mordwyn::decompiler::roundtrip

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
#include "decompiler/naming/loop_headers.h"
#include "decompiler/naming/scoped_names.h"
#include "decompiler/naming/semantic_names.h"
#include "decompiler/passes/line_helpers.h"
#include "naming_test_support.h"

namespace mordwyn::decompiler {
namespace {

namespace fs = std::filesystem;
using naming_test::linesOf;

// Leading tabs become four spaces each, the indentation the passes read.
Lines readProgram(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  Lines lines = linesOf(text.str());
  for (std::string& line : lines) {
    std::size_t tabs = 0;
    while (tabs < line.size() && line[tabs] == '\t') ++tabs;
    if (tabs > 0) line = std::string(4 * tabs, ' ') + line.substr(tabs);
  }
  return lines;
}

// Names that can be renamed by a whole-file identifier replacement without
// changing what the program does: declared by "local" or a for header, and
// never a parameter, a local function's name or a table-constructor key.
std::vector<std::string> renamableLocals(const Lines& lines) {
  std::vector<std::string> declared;
  TextSet excluded;
  auto declare = [&](std::string_view name) {
    if (std::find(declared.begin(), declared.end(), name) == declared.end()) declared.emplace_back(name);
  };
  forHeader header;
  for (const std::string& line : lines) {
    const std::string_view t = trimWhiteSpace(line);
    for (const std::string& p : stripParameters(line).params) excluded.insert(p);
    if (t.starts_with("local function ")) {
      const std::string_view rest = t.substr(15);
      excluded.emplace(rest.substr(0, rest.find('(')));
    } else if (t.starts_with("local ")) {
      std::string_view names = t.substr(6);
      names = names.substr(0, names.find('='));
      std::size_t start = 0;
      while (start <= names.size()) {
        const std::size_t comma = std::min(names.find(',', start), names.size());
        std::string_view piece = trimWhiteSpace(names.substr(start, comma - start));
        piece = trimWhiteSpace(piece.substr(0, piece.find(':')));
        if (isIdentifier(piece)) declare(piece);
        start = comma + 1;
      }
    } else if (t.starts_with("for ") && parseForHeader(t, header)) {
      for (const std::string& v : header.variables) declare(v);
    }
  }
  std::vector<std::string> out;
  for (const std::string& name : declared) {
    if (excluded.contains(name) || name == "_") continue;
    const RE2 key("(?:^|[{,])\\s*" + RE2::QuoteMeta(name) + "\\s*=[^=]");
    const RE2 entry("^\\s*" + RE2::QuoteMeta(name) + "\\s*=.*,$");
    bool isKey = false;
    for (const std::string& line : lines)
      isKey = isKey || RE2::PartialMatch(line, key) || RE2::PartialMatch(line, entry);
    if (!isKey) out.push_back(name);
  }
  return out;
}

TEST(FixtureRoundTrip, RenamedProgramsPrintTheSame) {
  const auto runner = naming_test::luauRunner();
  if (!runner) GTEST_SKIP() << "the Luau runner is not in ../shared/tools/luau/bin";
  const fs::path dir = fs::path(MORDWYN_TEST_DATA) / "luau" / "programs";
  std::vector<fs::path> programs;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".luau") programs.push_back(entry.path());
  std::sort(programs.begin(), programs.end());
  ASSERT_FALSE(programs.empty());

  std::size_t generated = 0, kept = 0, checked = 0;
  for (const fs::path& path : programs) {
    SCOPED_TRACE(path.filename().string());
    const Lines original = readProgram(path);
    if (!buildRegLineIndex(original, "r").empty()) continue;  // the program uses register-like names itself
    const std::vector<std::string> names = renamableLocals(original);
    Lines registers = original;
    for (std::size_t k = 0; k < names.size(); ++k)
      for (std::string& line : registers) line = replaceIdentInLine(line, names[k], "r" + std::to_string(k + 1));

    const auto want = naming_test::runLuau(*runner, original);
    const auto asRegisters = naming_test::runLuau(*runner, registers);
    if (asRegisters.output != want.output) continue;  // a rename the whole-file replacement cannot do safely
    ++checked;
    const Lines named = refineSemanticNames(registers, "r");
    const auto got = naming_test::runLuau(*runner, named);
    EXPECT_EQ(got.output, want.output) << naming_test::textOf(named);

    generated += names.size();
    const RegLineIndex left = buildRegLineIndex(named, "r");
    kept += left.size();
  }
  EXPECT_GT(checked, programs.size() / 2);
  if (generated > 0)
    std::printf("[ figures  ] %zu programs, %zu register-named locals, %zu (%.1f%%) keep a register name\n", checked,
                generated, kept, 100.0 * static_cast<double>(kept) / static_cast<double>(generated));
}

}  // namespace
}  // namespace mordwyn::decompiler

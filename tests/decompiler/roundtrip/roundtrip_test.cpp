// The decompiler's oracle: every fixture script that decompiles must compile
// again and print exactly what the original program printed.
//
// For each bytecode file of the project's Luau fixtures (every optimisation
// and debug level, both opcode encodings) the test decompiles the script in
// normal mode (with the Roblox type system) and in exact mode (with none),
// runs the text with luau and compares what it prints with the recorded
// output of the original (a text that fails is compiled with
// luau-compile --null to tell a syntax error from a different meaning). It
// prints one line per script and a summary. A decompiled script that does
// not compile or prints something else fails the test, and so does a
// script named in roundtrip_decompiles.txt that does not decompile in
// either mode.
//
// Each optimisation level and mode is a test of its own, so that CTest runs
// them side by side, once as decompiled and once with every function forced
// into the dispatch form. MORDWYN_ROUNDTRIP_STRIDE=N takes only every Nth
// script (see support/script_stride.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "decompiler/driver/decompile_entry.h"
#include "support/level_shards.h"
#include "support/luau_tools.h"
#include "support/script_stride.h"
#include "support/test_data.h"

namespace mordwyn {
namespace {

namespace fs = std::filesystem;

struct Script {
  std::string path;      // relative to the data folder
  std::string expected;  // relative to the data folder
  bool roblox = false;
  char level = '?';      // the optimisation level the file name gives: '0', '1' or '2'
};

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, '\t')) out.push_back(cell);
  return out;
}

// The level digit of a name like "loops.O1g2.luauc".
char levelOf(const std::string& path) {
  const std::size_t at = path.rfind(".O");
  return at == std::string::npos || at + 2 >= path.size() ? '?' : path[at + 2];
}

// The fixture corpus (from its manifest) and the project's own programs.
std::vector<Script> allScripts() {
  std::vector<Script> scripts;
  std::ifstream manifest(testing::dataPath("luau/manifest.tsv"));
  std::string line;
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    const std::vector<std::string> cells = splitTabs(line);
    if (cells.size() < 6) continue;
    const std::string& path = cells[0];
    const std::string& program = cells[1];
    std::string expected = program.starts_with("extras/programs/")
                               ? "luau/extras/expected/" + fs::path(program).stem().string() + ".out"
                               : "luau/expected/" + program + ".out";
    if (!fs::exists(testing::dataPath(expected))) continue;
    scripts.push_back({"luau/" + path, expected, cells[5] == "roblox", levelOf(path)});
  }
  for (const fs::path& p : testing::dataFiles("roundtrip/bytecode", ".luauc")) {
    const std::string name = p.filename().string();
    const std::string program = name.substr(0, name.find('.'));
    scripts.push_back({"roundtrip/bytecode/" + name, "roundtrip/expected/" + program + ".out", false, levelOf(name)});
  }
  return scripts;
}

std::set<std::string> listedScripts() {
  std::set<std::string> out;
  std::ifstream in(testing::dataPath("roundtrip/roundtrip_decompiles.txt"));
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') out.insert(line);
  return out;
}

// Vector constants are written as Roblox Vector3.new calls, whichever the
// opcode encoding, and the plain Luau runtime has no Vector3. A stand-in in
// front of the first line of code keeps every line number and leaves the
// header comments and directives above it alone.
std::string withVector3StandIn(const std::string& text) {
  if (text.find("Vector3.new(") == std::string::npos) return text;
  std::size_t at = 0;
  while (at < text.size() && text.compare(at, 2, "--") == 0) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return text;
    at = end + 1;
  }
  std::string out = text.substr(0, at);
  out += "local Vector3 = {new = function(x, y, z) return vector.create(x, y, z) end} ";
  out += text.substr(at);
  return out;
}

using testing::kToolSeconds;

using Shard = testing::LevelShard;

// Normal mode annotates with the Roblox types, exact mode with none:
// annotations must never change what a program does. With forceDispatch
// every function takes the dispatch form, which must keep every program's
// behaviour too.
void roundTrip(const Shard& shard, bool forceDispatch) {
  const std::string mode = shard.exact ? "exact" : "normal";
  const fs::path scratch = fs::temp_directory_path() / ("mordwyn-roundtrip-" + std::to_string(::getpid()) + "-O" +
                                                        shard.level + mode + (forceDispatch ? "-dispatch" : ""));
  fs::create_directories(scratch);
  const std::set<std::string> listed = listedScripts();
  int decompiled = 0, failed = 0, compiled = 0, same = 0, dispatched = 0, taken = 0;
  std::map<std::string, int> reasons;
  std::map<std::string, int> fallbacks;  // why functions fell back to the dispatch form

  const std::vector<Script> scripts = allScripts();
  const std::size_t stride = testing::scriptStride();
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    const Script& script = scripts[i];
    if (i % stride != 0 || script.level != shard.level) continue;
    ++taken;
    const std::vector<std::uint8_t> bytes = testing::readData(script.path);
    const std::string name = script.path + (shard.exact ? " (exact)" : "");
    decompiler::driver::DispatchProbe probe;
    probe.forceDispatch = forceDispatch;
    Result<std::string> text = decompiler::driver::decompileProbingDispatch(
        decompiler::request::makeDecompileRequest(bytes, {.encoding = decompiler::request::encodingOf(script.roblox),
                                                 .typeSystem = shard.exact ? "none" : "roblox",
                                                 .exact = shard.exact})
            .value(),
        probe);
    dispatched += probe.dispatched;
    for (const std::string& reason : probe.reasons) ++fallbacks[reason.substr(0, reason.find(" at word"))];
    if (!text.ok()) {
      ++failed;
      ++reasons[text.error().message.substr(0, text.error().message.find(" at word"))];
      std::cout << name << ": failed: " << text.error().message << "\n";
      EXPECT_FALSE(listed.contains(script.path))
          << name << " is listed as decompiling but failed: " << text.error().message;
      continue;
    }
    ++decompiled;
    const fs::path source = scratch / "script.luau";
    {
      std::ofstream out(source, std::ios::binary | std::ios::trunc);
      out << withVector3StandIn(*text);
    }
    const testing::ToolRun run = testing::runLuauToolOnFile("luau", "", source, scratch / "run.txt", {}, kToolSeconds);
    const std::string expected = testing::readTextFile(testing::dataPath(script.expected));
    if (run.status == 0 && run.output == expected) {
      ++compiled;
      ++same;
      std::cout << name << ": decompiled; compiled; same output\n";
      continue;
    }
    const testing::ToolRun compile =
        testing::runLuauToolOnFile("luau-compile", "--null", source, scratch / "compile.txt", {}, kToolSeconds);
    if (compile.status != 0) {
      std::cout << name << ": decompiled; does not compile\n";
      ADD_FAILURE() << name << " decompiles to text that does not compile:\n" << compile.output << "\n" << *text;
      continue;
    }
    ++compiled;
    std::cout << name << ": decompiled; compiled; different output\n";
    ADD_FAILURE() << name << " behaves differently after decompiling.\nexpected:\n"
                  << expected << "\ngot:\n"
                  << run.output << "\nsource:\n"
                  << *text;
  }
  EXPECT_GT(taken, 0) << "no fixture script at -O" << shard.level;
  std::cout << "round trip at -O" << shard.level << ", " << mode << " mode"
            << (forceDispatch ? " (every function dispatched)" : "");
  if (stride > 1) std::cout << " over every " << stride << "th of " << scripts.size() << " scripts";
  std::cout << ": " << decompiled << " decompiled, " << failed << " failed, " << compiled << " compiled, " << same
            << " same output; " << dispatched << " functions in the dispatch form\n";
  for (const auto& [reason, count] : reasons) std::cout << "  " << count << " x " << reason << "\n";
  for (const auto& [reason, count] : fallbacks) std::cout << "  fell back: " << count << " x " << reason << "\n";
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

class RoundTrip : public ::testing::TestWithParam<Shard> {
 protected:
  void SetUp() override {
    if (!testing::luauToolsPresent()) GTEST_SKIP() << "no Luau tools at ../shared/tools/luau/bin: nothing to run";
  }
};

TEST_P(RoundTrip, DecompiledFixturesCompileAndBehaveAlike) { roundTrip(GetParam(), false); }

TEST_P(RoundTrip, EveryFunctionDispatchedStillBehavesAlike) { roundTrip(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(Levels, RoundTrip, ::testing::ValuesIn(testing::kLevelShards), testing::levelShardName);

// Every script named as decompiling is in the corpus, and every script of
// the corpus belongs to one of the level tests.
TEST(RoundTripCorpus, ListedScriptsExistAndEveryScriptHasALevel) {
  std::set<std::string> seen;
  for (const Script& script : allScripts()) {
    seen.insert(script.path);
    EXPECT_TRUE(script.level == '0' || script.level == '1' || script.level == '2')
        << script.path << " names no optimisation level";
  }
  for (const std::string& path : listedScripts()) EXPECT_TRUE(seen.contains(path)) << "listed script " << path << " is missing";
}

}  // namespace
}  // namespace mordwyn

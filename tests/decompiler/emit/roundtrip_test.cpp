// The decompiler's oracle: every fixture script that decompiles must compile
// again and print exactly what the original program printed.
//
// For each bytecode file of the project's Luau fixtures (every optimisation
// and debug level, both opcode encodings) the test decompiles the script in
// normal mode (with the Roblox type system) and in exact mode (with none),
// compiles the text with luau-compile --null and runs it with luau. It
// prints one line per script and a summary. A decompiled script that does
// not compile or prints something else fails the test, and so does a
// script named in roundtrip_decompiles.txt that does not decompile in
// either mode.
//
// MORDWYN_ROUNDTRIP_STRIDE=N takes only every Nth script (see
// support/script_stride.h).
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

#include "decompiler/emit/decompile_entry.h"
#include "support/script_stride.h"
#include "support/luau_tools.h"
#include "support/test_data.h"

namespace mordwyn {
namespace {

namespace fs = std::filesystem;

struct Script {
  std::string path;      // relative to the data folder
  std::string expected;  // relative to the data folder
  bool roblox = false;
};

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, '\t')) out.push_back(cell);
  return out;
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
    scripts.push_back({"luau/" + path, expected, cells[5] == "roblox"});
  }
  for (const fs::path& p : testing::dataFiles("roundtrip/bytecode", ".luauc")) {
    const std::string name = p.filename().string();
    const std::string program = name.substr(0, name.find('.'));
    scripts.push_back({"roundtrip/bytecode/" + name, "roundtrip/expected/" + program + ".out", false});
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

// Each run of a Luau tool is stopped after this many seconds.
constexpr int kToolSeconds = 20;

// With forceDispatch every function takes the dispatch form, which must
// keep every program's behaviour too.
void roundTrip(bool forceDispatch) {
  const fs::path scratch = fs::temp_directory_path() /
                           ("mordwyn-roundtrip-" + std::to_string(::getpid()) + (forceDispatch ? "-dispatch" : ""));
  fs::create_directories(scratch);
  const std::set<std::string> listed = listedScripts();
  std::set<std::string> seen;
  int decompiled = 0, failed = 0, compiled = 0, same = 0, dispatched = 0;
  std::map<std::string, int> reasons;
  // Optimisation level -> why its functions fell back to the dispatch form.
  std::map<std::string, std::map<std::string, int>> fallbacks;

  const std::vector<Script> scripts = allScripts();
  const std::size_t stride = testing::scriptStride();
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    const Script& script = scripts[i];
    seen.insert(script.path);
    if (i % stride != 0) continue;
    const std::vector<std::uint8_t> bytes = testing::readData(script.path);
    for (const bool exact : {false, true}) {
      Script s = script;
      if (exact) s.path += " (exact)";
      decompiler::dispatchProbe probe;
      probe.forceDispatch = forceDispatch;
      // Normal mode annotates with the Roblox types, exact mode with none:
      // annotations must never change what a program does.
      Result<std::string> text =
          decompiler::decompileProbingDispatch(bytes, s.roblox, exact, probe, exact ? "none" : "roblox");
      dispatched += probe.dispatched;
      const std::size_t at = script.path.rfind(".O");
      const std::string level = at == std::string::npos ? "?" : script.path.substr(at + 1, 2);
      for (const std::string& reason : probe.reasons) ++fallbacks[level][reason.substr(0, reason.find(" at word"))];
      if (!text.ok()) {
        ++failed;
        ++reasons[text.error().message.substr(0, text.error().message.find(" at word"))];
        std::cout << s.path << ": failed: " << text.error().message << "\n";
        EXPECT_FALSE(listed.contains(script.path))
            << s.path << " is listed as decompiling but failed: " << text.error().message;
        continue;
      }
      ++decompiled;
      const fs::path source = scratch / "script.luau";
      {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        out << withVector3StandIn(*text);
      }
      const testing::ToolRun compile =
          testing::runLuauToolOnFile("luau-compile", "--null", source, scratch / "compile.txt", {}, kToolSeconds);
      if (compile.status != 0) {
        std::cout << s.path << ": decompiled; does not compile\n";
        ADD_FAILURE() << s.path << " decompiles to text that does not compile:\n" << compile.output << "\n" << *text;
        continue;
      }
      ++compiled;
      const testing::ToolRun run =
          testing::runLuauToolOnFile("luau", "", source, scratch / "run.txt", {}, kToolSeconds);
      const std::string expected = testing::readTextFile(testing::dataPath(s.expected));
      if (run.status != 0 || run.output != expected) {
        std::cout << s.path << ": decompiled; compiled; different output\n";
        ADD_FAILURE() << s.path << " behaves differently after decompiling.\nexpected:\n"
                      << expected << "\ngot:\n"
                      << run.output << "\nsource:\n"
                      << *text;
        continue;
      }
      ++same;
      std::cout << s.path << ": decompiled; compiled; same output\n";
    }
  }
  for (const std::string& path : listed) EXPECT_TRUE(seen.contains(path)) << "listed script " << path << " is missing";
  std::cout << "round trip" << (forceDispatch ? " (every function dispatched)" : "");
  if (stride > 1) std::cout << " over every " << stride << "th of " << scripts.size() << " scripts";
  std::cout << ": " << decompiled
            << " decompiled, " << failed << " failed, " << compiled << " compiled, " << same << " same output; "
            << dispatched << " functions in the dispatch form\n";
  for (const auto& [reason, count] : reasons) std::cout << "  " << count << " x " << reason << "\n";
  for (const auto& [level, why] : fallbacks) {
    int total = 0;
    for (const auto& [reason, count] : why) total += count;
    std::cout << "  " << level << ": " << total << " functions fell back to the dispatch form\n";
    for (const auto& [reason, count] : why) std::cout << "    " << count << " x " << reason << "\n";
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

TEST(RoundTrip, DecompiledFixturesCompileAndBehaveAlike) {
  if (!testing::luauToolsPresent()) GTEST_SKIP() << "no Luau tools at ../shared/tools/luau/bin: nothing to run";
  roundTrip(false);
}

TEST(RoundTrip, EveryFunctionDispatchedStillBehavesAlike) {
  if (!testing::luauToolsPresent()) GTEST_SKIP() << "no Luau tools at ../shared/tools/luau/bin: nothing to run";
  roundTrip(true);
}

}  // namespace
}  // namespace mordwyn

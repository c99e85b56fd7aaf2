// The round trip over generated programs: each seed's program is compiled
// at one optimisation level with every debug level, decompiled, compiled
// again, run, and must print what the original printed.
//
// Each optimisation level and mode is a test of its own (CTest runs them
// side by side). MORDWYN_GENERATED_PROGRAMS sets how many seeds each test
// takes (a developer runs thousands; the sanitizer builds take their
// stride's share of the default), MORDWYN_GENERATED_FIRST_SEED where they
// start. A failing program is written to mordwyn-generated-failures/ in the
// temporary folder, named by its seed, level and mode, beside its
// decompiled text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "decompiler/driver/decompile_entry.h"
#include "support/level_shards.h"
#include "support/luau_tools.h"
#include "support/program_generator.h"
#include "support/script_stride.h"

namespace mordwyn {
namespace {

namespace fs = std::filesystem;

using testing::kToolSeconds;
constexpr std::uint64_t kDefaultPrograms = 120;

std::uint64_t numberFromEnvironment(const char* name, std::uint64_t fallback) {
  const char* env = std::getenv(name);
  if (env == nullptr || *env == '\0') return fallback;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(env, &end, 10);
  return *end == '\0' ? n : fallback;
}

std::uint64_t programCount() {
  const std::uint64_t fallback = std::max<std::uint64_t>(1, kDefaultPrograms / testing::scriptStride());
  return numberFromEnvironment("MORDWYN_GENERATED_PROGRAMS", fallback);
}

std::uint64_t firstSeed() { return numberFromEnvironment("MORDWYN_GENERATED_FIRST_SEED", 1); }

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

using Shard = testing::LevelShard;

class GeneratedPrograms : public ::testing::TestWithParam<Shard> {
 protected:
  void SetUp() override {
    if (!testing::luauToolsPresent()) GTEST_SKIP() << "no Luau tools at ../shared/tools/luau/bin: nothing to run";
  }
};

// Keeps a failing case where a developer can reduce it.
fs::path keepFailure(std::uint64_t seed, const std::string& label, const std::string& program,
                     const std::string& decompiled) {
  const fs::path folder = fs::temp_directory_path() / "mordwyn-generated-failures";
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path stem = folder / ("seed-" + std::to_string(seed) + "-" + label);
  writeFile(stem.string() + ".luau", program);
  writeFile(stem.string() + ".decompiled.luau", decompiled);
  return stem.string() + ".luau";
}

TEST_P(GeneratedPrograms, DecompileCompileAndBehaveAlike) {
  const Shard shard = GetParam();
  const std::string mode = shard.exact ? "exact" : "normal";
  const fs::path scratch = fs::temp_directory_path() /
                           ("mordwyn-generated-" + std::to_string(::getpid()) + "-O" + shard.level + mode);
  fs::create_directories(scratch);
  const std::uint64_t first = firstSeed(), count = programCount();
  int cases = 0, same = 0;
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    const std::string program = testing::ProgramGenerator(seed).program();
    const fs::path original = scratch / "original.luau";
    writeFile(original, program);
    // The reference is the program run at the shard's level: the bytecode is
    // what the decompiler reads, and -O2 inlining may evaluate an operand
    // after the inlined body of a call beside it, where a lower level reads
    // it first (the decompiled text, run at the default level, must then
    // print what the -O2 code prints).
    const testing::ToolRun reference = testing::runLuauToolOnFile("luau", std::string("-O") + shard.level, original,
                                                                  scratch / "expected.txt", {}, kToolSeconds);
    if (reference.status != 0) {
      ADD_FAILURE() << "seed " << seed << ": the generator wrote a program that fails:\n"
                    << reference.output << "\n"
                    << program;
      continue;
    }
    for (const char debug : {'0', '1', '2'}) {
      const std::string label = std::string("O") + shard.level + "g" + debug + "-" + mode;
      const std::string where = "seed " + std::to_string(seed) + " at -O" + shard.level + " -g" + debug + ", " + mode;
      ++cases;
      const testing::ToolRun compiled = testing::runLuauToolOnFile(
          "luau-compile", std::string("--binary -O") + shard.level + " -g" + debug, original, scratch / "code.luauc",
          scratch / "compile-errors.txt", kToolSeconds);
      if (compiled.status != 0) {
        ADD_FAILURE() << where << ": the original does not compile";
        continue;
      }
      const std::vector<std::uint8_t> bytes(compiled.output.begin(), compiled.output.end());
      decompiler::driver::DispatchProbe probe;
      const Result<std::string> text = decompiler::driver::decompileProbingDispatch(
          decompiler::request::makeDecompileRequest(bytes, {.typeSystem = shard.exact ? "none" : "roblox", .exact = shard.exact})
              .value(),
          probe);
      if (!text.ok()) {
        ADD_FAILURE() << where << ": does not decompile: " << text.error().message << "\n(kept as "
                      << keepFailure(seed, label, program, "").string() << ")";
        continue;
      }
      const fs::path decompiled = scratch / "decompiled.luau";
      writeFile(decompiled, *text);
      const testing::ToolRun run =
          testing::runLuauToolOnFile("luau", "", decompiled, scratch / "run.txt", {}, kToolSeconds);
      if (run.status == 0 && run.output == reference.output) {
        ++same;
        continue;
      }
      const testing::ToolRun check =
          testing::runLuauToolOnFile("luau-compile", "--null", decompiled, scratch / "check.txt", {}, kToolSeconds);
      const fs::path kept = keepFailure(seed, label, program, *text);
      if (check.status != 0) {
        ADD_FAILURE() << where << ": the decompiled text does not compile (kept as " << kept.string() << "):\n"
                      << check.output << "\n"
                      << *text;
      } else {
        ADD_FAILURE() << where << ": behaves differently after decompiling (kept as " << kept.string()
                      << ").\nexpected:\n"
                      << reference.output << "\ngot:\n"
                      << run.output << "\nsource:\n"
                      << *text;
      }
    }
  }
  std::cout << "generated programs at -O" << shard.level << ", " << mode << " mode: seeds " << first << " to "
            << first + count - 1 << ", " << cases << " cases, " << same << " behave alike\n";
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

INSTANTIATE_TEST_SUITE_P(Levels, GeneratedPrograms, ::testing::ValuesIn(testing::kLevelShards), testing::levelShardName);

TEST(ProgramGenerator, ASeedAlwaysGivesTheSameProgramAndSeedsDiffer) {
  EXPECT_EQ(testing::ProgramGenerator(7).program(), testing::ProgramGenerator(7).program());
  EXPECT_NE(testing::ProgramGenerator(7).program(), testing::ProgramGenerator(8).program());
}

// The shapes the generator is there for keep turning up in a few hundred
// seeds, so that a change to it cannot quietly stop writing one.
TEST(ProgramGenerator, WritesEveryShapeItAimsAt) {
  std::string all;
  for (std::uint64_t seed = 1; seed <= 300; ++seed) all += testing::ProgramGenerator(seed).program();
  const char* const shapes[] = {
      "local function rec",    // recursive local function
      "return function(by)",   // closure over a local
      "do continue end",       // loop body led by continue
      "repeat",                // repeat ... until reading a body local
      " do\n        ",         // nested blocks
      ", #{\n",                // for header over several lines
      "if (function()\n",      // if header holding a function literal
      "__concat",              // metatables
      "(g: (number) -> number",  // function-typed parameter
      "(g or print)(",         // call through an or-chain
      "select(\"#\", ...)",    // varargs
      "return x, x + 1, ...",  // multiple results
      " and ",                 // and/or chains
      "..=",                   // string update
      "local function set",    // closure assigning captured locals
  };
  for (const char* shape : shapes) EXPECT_NE(all.find(shape), std::string::npos) << "no program holds " << shape;
  // Shapes of two lines in a row.
  struct Line {
    std::size_t indent;
    std::string_view text;  // after the indentation
  };
  std::vector<Line> lines;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = std::min(all.find('\n', at), all.size());
    const std::string_view line(all.data() + at, end - at);
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    lines.push_back({indent, line.substr(indent)});
    at = end + 1;
  }
  const auto armEnds = [](std::string_view t) { return t.starts_with("elseif ") || t == "else" || t == "end"; };
  const auto leaves = [](std::string_view t) {
    return t == "break" || t == "continue" || t.starts_with("return");
  };
  const auto isGuard = [&](std::string_view t) {
    if (!t.starts_with("if ") || !t.ends_with(" end")) return false;
    const std::size_t then = t.rfind(" then ");
    return then != std::string_view::npos && leaves(t.substr(then + 6, t.size() - then - 10));
  };
  struct PairShape {
    const char* what;
    std::function<bool(const Line&, const Line&)> holds;
  };
  const PairShape pairs[] = {
      {"an empty elseif arm",
       [&](const Line& a, const Line& b) { return a.text.starts_with("elseif ") && b.indent == a.indent && armEnds(b.text); }},
      {"an arm that leaves before the next arm",
       [&](const Line& a, const Line& b) {
         return leaves(a.text) && b.indent + 4 == a.indent && (b.text.starts_with("elseif ") || b.text == "else");
       }},
      {"a block going on after a guard",
       [&](const Line& a, const Line& b) {
         return isGuard(a.text) && b.indent == a.indent && !b.text.empty() && !armEnds(b.text) &&
                !b.text.starts_with("until");
       }},
      {"an else led by a guard", [&](const Line& a, const Line& b) { return a.text == "else" && isGuard(b.text); }},
  };
  for (const PairShape& shape : pairs) {
    bool found = false;
    for (std::size_t i = 0; !found && i + 1 < lines.size(); ++i) found = shape.holds(lines[i], lines[i + 1]);
    EXPECT_TRUE(found) << "no program holds " << shape.what;
  }
  // Loop bodies that are only a break or a continue.
  for (const std::string word : {"break", "continue"}) {
    bool found = false;
    std::size_t at = 0;
    while (!found && (at = all.find(" do\n", at)) != std::string::npos) {
      at += 4;
      const std::size_t text = all.find_first_not_of(' ', at);
      found = text != std::string::npos && all.compare(text, word.size() + 1, word + "\n") == 0;
    }
    EXPECT_TRUE(found) << "no loop body is only a " << word;
  }
}

}  // namespace
}  // namespace mordwyn

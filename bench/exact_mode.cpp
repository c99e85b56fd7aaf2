// What exact mode costs next to normal mode: the same bytecode decompiled
// on this thread in both modes (the result cache out of the way), in turns
// within each iteration, with the time of each mode and their ratio as
// counters. Normal mode runs with no type system ("none") and with the
// Roblox one ("roblox"); the ratio is taken against the first, the smaller.
// Two inputs: every script of the real-code corpus beside the project
// (../shared/corpus/react-luau) compiled at -O0, -O1 and -O2 with -g1,
// skipped when the corpus or the Luau compiler is absent; and a generated
// script whose one source line holds a string of 200 KB and a few thousand
// statements, which exact mode lays out on that one line (joining each
// statement onto a line that long once read it all again).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decompiler/driver/decompile_entry.h"
#include "pass_stages.h"
#include "support/luau_tools.h"
#include "support/real_corpus.h"

namespace mordwyn::decompiler {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct ModeRequests {
  std::vector<request::DecompileRequest> exact, none, roblox;
};

void addScript(ModeRequests& r, std::span<const std::uint8_t> bytes) {
  // Marked as running on a worker, so that the flow facts are computed on
  // this thread too.
  r.exact.push_back(request::makeDecompileRequest(bytes, {.typeSystem = "none", .exact = true, .parallel = true}).value());
  r.none.push_back(request::makeDecompileRequest(bytes, {.typeSystem = "none", .parallel = true}).value());
  r.roblox.push_back(request::makeDecompileRequest(bytes, {.typeSystem = "roblox", .parallel = true}).value());
}

double timeRequests(const std::vector<request::DecompileRequest>& requests) {
  const auto start = Clock::now();
  for (const request::DecompileRequest& request : requests) benchmark::DoNotOptimize(driver::decompileWithoutCache(request));
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void runModes(benchmark::State& state, const ModeRequests& r) {
  double exactMs = 0, noneMs = 0, robloxMs = 0;
  for (auto _ : state) {
    noneMs += timeRequests(r.none);
    exactMs += timeRequests(r.exact);
    robloxMs += timeRequests(r.roblox);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["scripts"] = static_cast<double>(r.exact.size());
  state.counters["normal_none_ms"] = noneMs / n;
  state.counters["normal_roblox_ms"] = robloxMs / n;
  state.counters["exact_ms"] = exactMs / n;
  state.counters["exact_over_normal"] = noneMs > 0 ? exactMs / noneMs : 0;
}

// The corpus compiled once, at the first run.
const std::vector<std::vector<std::uint8_t>>& corpusBytecode() {
  static const std::vector<std::vector<std::uint8_t>> scripts = [] {
    std::vector<std::vector<std::uint8_t>> out;
    if (!testing::luauToolsDir()) return out;
    const fs::path scratch = fs::temp_directory_path() / ("mordwyn-exact-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    for (int level = 0; level <= 2; ++level) {
      for (const fs::path& source : testing::realCorpusFiles()) {
        const testing::ToolRun run = testing::runLuauToolOnFile(
            "luau-compile", "--binary -O" + std::to_string(level) + " -g1", source, scratch / "out.luauc");
        if (run.status == 0 && !run.output.empty() && run.output[0] != '\0') out.emplace_back(run.output.begin(), run.output.end());
      }
    }
    fs::remove_all(scratch);
    return out;
  }();
  return scripts;
}

void BM_ExactAgainstNormalOnTheCorpus(benchmark::State& state) {
  const auto& scripts = corpusBytecode();
  if (scripts.empty()) {
    state.SkipWithError("no corpus at ../shared/corpus/react-luau, or no Luau compiler");
    return;
  }
  ModeRequests r;
  for (const auto& s : scripts) addScript(r, s);
  runModes(state, r);
}
BENCHMARK(BM_ExactAgainstNormalOnTheCorpus)->Unit(benchmark::kMillisecond)->Iterations(3);

// S = "<200 KB>" followed by print(#S + i) `statements` times, all on line
// 1, compiled at -O1 -g1 (a global, so that the compiler keeps the string
// in one place); empty without the Luau compiler.
std::vector<std::uint8_t> longLineScript(int statements) {
  std::string source = "S = \"" + std::string(200 * 1024, 'x') + "\"";
  for (int i = 0; i < statements; ++i) source += "; print(#S + " + std::to_string(i) + ")";
  source += "\n";
  const std::optional<std::string> compiled = testing::compileLuau(source, "-O1 -g1");
  if (!compiled) return {};
  return {compiled->begin(), compiled->end()};
}

void BM_ExactAgainstNormalOnALongLine(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = longLineScript(static_cast<int>(state.range(0)));
  if (bytes.empty()) {
    state.SkipWithError("no Luau compiler (../shared/tools/luau/bin or MORDWYN_LUAU_BIN)");
    return;
  }
  ModeRequests r;
  addScript(r, bytes);
  runModes(state, r);
}
BENCHMARK(BM_ExactAgainstNormalOnALongLine)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mordwyn::decompiler

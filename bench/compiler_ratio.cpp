// How the decompiler's speed compares with the Luau compiler's on the same
// programs: every fixture program with a source and -O2 -g1 bytecode is
// compiled by `luau-compile -O2` in one process, and its bytecode
// decompiled on this thread through the decompile entry (the result cache
// out of the way). Reports both times and their ratio in one run, and the
// share of the decompile spent in the whole-script line passes, and each
// pass's own share of that decompile time (share_<pass>). Run it
// pinned to one core (taskset -c N) for figures that compare. Skips when
// the Luau tools are absent.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "decompiler/driver/decompile_entry.h"
#include "pass_stages.h"
#include "support/luau_tools.h"

namespace mordwyn::decompiler {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Program {
  fs::path source;
  std::vector<std::uint8_t> bytecode;
};

std::vector<Program> fixturePrograms() {
  std::vector<Program> out;
  for (const char* dir : {"luau", "roundtrip"}) {
    const fs::path root = fs::path(MORDWYN_TEST_DATA) / dir;
    for (const fs::path& src : testing::dataFiles(std::string(dir) + "/programs", ".luau")) {
      const fs::path bc = root / "bytecode" / (src.stem().string() + ".O2g1.luauc");
      if (fs::exists(bc)) out.push_back({src, bench::readFile(bc)});
    }
  }
  return out;
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_DecompileAgainstCompiler(benchmark::State& state) {
  const auto tools = testing::luauToolsDir();
  if (!tools) {
    state.SkipWithError("no Luau tools (../shared/tools/luau/bin or MORDWYN_LUAU_BIN)");
    return;
  }
  const std::vector<Program> programs = fixturePrograms();
  std::vector<std::string> compileArgs{"--null", "-O2"};
  std::size_t sourceBytes = 0;
  for (const Program& p : programs) {
    compileArgs.push_back(p.source.string());
    sourceBytes += fs::file_size(p.source);
  }
  // The whole-script passes on their own, from each script's emitted lines.
  std::vector<bench::RawScript> raws;
  std::vector<request::DecompileRequest> requests;
  for (const Program& p : programs) {
    requests.push_back(bench::benchRequest(p.bytecode));
    if (auto raw = bench::emitRaw(p.bytecode)) raws.push_back(std::move(*raw));
  }

  const fs::path scratch = fs::temp_directory_path() / ("mordwyn-ratio-" + std::to_string(::getpid()));
  double compileMs = 0, decompileMs = 0, passesMs = 0;
  const std::span<const driver::ScriptPass> passes = driver::scriptPasses();
  std::vector<double> passMs(passes.size(), 0.0);
  for (auto _ : state) {
    auto start = Clock::now();
    const int status = testing::runProgram(*tools / "luau-compile", compileArgs, scratch);
    compileMs += millisecondsSince(start);
    if (status != 0) {
      state.SkipWithError("luau-compile failed on the fixture programs");
      break;
    }
    start = Clock::now();
    for (const request::DecompileRequest& request : requests) benchmark::DoNotOptimize(driver::decompileWithoutCache(request));
    decompileMs += millisecondsSince(start);
    // The passes take the lines as the decompile entry hands them over:
    // the copies are made before the clock starts.
    std::vector<text::Lines> inputs;
    for (const bench::RawScript& raw : raws) inputs.push_back(raw.lines);
    start = Clock::now();
    for (std::size_t r = 0; r < raws.size(); ++r)
      benchmark::DoNotOptimize(driver::runScriptPasses(std::move(inputs[r]), bench::passInput(raws[r])));
    passesMs += millisecondsSince(start);
    // The same chain once more, each pass timed on its own on the one
    // document (whose building no pass is charged with).
    for (const bench::RawScript& raw : raws) {
      const driver::ScriptPassInput input = bench::passInput(raw);
      text::LineDocument document = driver::scriptDocument(raw.lines, input);
      for (std::size_t p = 0; p < passes.size(); ++p) {
        start = Clock::now();
        passes[p].run(document, input);
        passMs[p] += millisecondsSince(start);
      }
    }
  }
  std::error_code ec;
  fs::remove(scratch, ec);
  const double n = static_cast<double>(state.iterations());
  state.counters["programs"] = static_cast<double>(programs.size());
  state.counters["source_KB"] = static_cast<double>(sourceBytes) / 1024.0;
  state.counters["compile_ms"] = compileMs / n;
  state.counters["decompile_ms"] = decompileMs / n;
  state.counters["ratio"] = compileMs > 0 ? decompileMs / compileMs : 0;
  state.counters["script_passes_share"] = decompileMs > 0 ? passesMs / decompileMs : 0;
  for (std::size_t p = 0; p < passes.size(); ++p) {
    std::string key = "share_";
    for (const char* c = passes[p].name; *c != 0; ++c) key += *c == ' ' || *c == '-' ? '_' : *c;
    state.counters[key] = decompileMs > 0 ? passMs[p] / decompileMs : 0;
  }
}
BENCHMARK(BM_DecompileAgainstCompiler)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace mordwyn::decompiler

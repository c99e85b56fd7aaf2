// How the decompiler's speed compares with the Luau compiler's on real
// code: every file of ../shared/corpus/react-luau, compiled beforehand at
// -O2 -g1 and at -O1 -g1, is packed into one model file of ModuleScripts,
// and that file is rebuilt with decompiling on by one mordwyn_bytes call
// (the result cache cleared first; only the call is timed). Against it runs
// one luau-compile process compiling the same sources at the same level
// (--binary, every file as an argument). The runs alternate, and each ratio
// is that of the minima over the runs. The -O2 model is also rebuilt with
// smart_types "none" and in exact mode, each reported against normal mode.
//
// Run it pinned to one core, which the compiler inherits:
//   taskset -c 3 build/bench/bench_corpus_ratio
// BM_CorpusRebuildPeak rebuilds one place of 2,000 ModuleScripts, the
// corpus at -O2 -g1 over and over, and reports the call's peak resident
// memory above what was resident before it: the copies either repeat the
// bytecode (the result cache serves them) or each starts by setting a
// global to its own number (every one decompiled).
// Skips, saying so, when the corpus or the Luau compiler is absent.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "../tests/reconstruction/container_builder.h"
#include "mordwyn/mordwyn.h"
#include "support/luau_tools.h"
#include "support/process_memory.h"

namespace mordwyn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path corpusDir() { return testing::dataPath("../../../shared/corpus/react-luau"); }

std::vector<fs::path> corpusSources() {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(corpusDir(), ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(corpusDir(), ec)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".lua" || ext == ".luau")) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// One model file holding every source's bytecode as a ModuleScript.
struct Model {
  testing::rbx::Buffer file;
  std::size_t scripts = 0;
  std::string error;
};

// The bytecode of `src` compiled at `level` -g1 (empty on a failure).
std::string compiled(const fs::path& compiler, const fs::path& src, const std::string& level, const fs::path& scratch) {
  const fs::path out = scratch / "one.luauc";
  const int status = testing::runProgram(compiler, {"--binary", level, "-g1", src.string()}, out, scratch / "err.txt");
  std::string bc = testing::readTextFile(out);
  if (status != 0 || bc.empty() || bc[0] == '\0') return {};
  return bc;
}

Model modelOf(std::vector<std::string> names, std::vector<std::string> bytecode) {
  Model model;
  const auto count = static_cast<std::uint32_t>(names.size());
  using testing::rbx::chunk;
  model.file = testing::rbx::file({
      chunk("INST", testing::rbx::instBody(0, "ModuleScript", count)),
      chunk("PROP", testing::rbx::propBody(0, "Name", 1, names)),
      chunk("PROP", testing::rbx::propBody(0, "Bytecode", 29, bytecode)),
  });
  model.scripts = names.size();
  return model;
}

Model packModel(const fs::path& compiler, const std::vector<fs::path>& sources, const std::string& level,
                const fs::path& scratch) {
  std::vector<std::string> names, bytecode;
  for (const fs::path& src : sources) {
    std::string bc = compiled(compiler, src, level, scratch);
    if (bc.empty()) {
      Model failed;
      failed.error = "luau-compile " + level + " failed on " + src.string();
      return failed;
    }
    names.push_back(src.stem().string());
    bytecode.push_back(std::move(bc));
  }
  return modelOf(std::move(names), std::move(bytecode));
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One rebuild of `model` in milliseconds, or a negative figure when it
// failed or a script did not decompile.
double timedRebuild(const Model& model, const char* types, int exact, std::string& error) {
  mordwyn_clear_cache();
  unsigned char* data = nullptr;
  std::size_t length = 0;
  char* stats = nullptr;
  char* message = nullptr;
  const auto start = Clock::now();
  const int status = mordwyn_bytes(model.file.data(), model.file.size(), 1, 0, types, exact, &data, &length, &stats,
                                   &message);
  const double ms = millisecondsSince(start);
  bool complete = status == MORDWYN_STATUS_OK;
  if (!complete) {
    error = message != nullptr ? message : "mordwyn_bytes failed";
  } else {
    const std::string expected = "\"decompiledCount\":" + std::to_string(model.scripts) + ",";
    complete = stats != nullptr && std::string(stats).find(expected) != std::string::npos;
    if (!complete) error = std::string("not every script decompiled: ") + (stats ? stats : "");
  }
  mordwyn_free(data);
  mordwyn_free(stats);
  mordwyn_free(message);
  return complete ? ms : -1;
}

void BM_CorpusAgainstCompiler(benchmark::State& state) {
  const auto tools = testing::luauToolsDir();
  const std::vector<fs::path> sources = corpusSources();
  if (sources.empty()) {
    state.SkipWithError(("no corpus at " + corpusDir().string()).c_str());
    return;
  }
  if (!tools) {
    state.SkipWithError("no Luau compiler (../shared/tools/luau/bin or MORDWYN_LUAU_BIN)");
    return;
  }
  const fs::path compiler = *tools / "luau-compile";
  const fs::path scratch = fs::temp_directory_path() / ("mordwyn-corpus-" + std::to_string(::getpid()));
  fs::create_directories(scratch);

  struct Level {
    std::string flag;
    Model model;
    std::vector<std::string> compileArgs;
    double compileMs = std::numeric_limits<double>::infinity();
    double decompileMs = std::numeric_limits<double>::infinity();
  };
  std::vector<Level> levels(2);
  levels[0].flag = "-O2";
  levels[1].flag = "-O1";
  std::string error;
  for (Level& level : levels) {
    level.model = packModel(compiler, sources, level.flag, scratch);
    if (!level.model.error.empty()) error = level.model.error;
    level.compileArgs = {"--binary", level.flag, "-g1"};
    for (const fs::path& src : sources) level.compileArgs.push_back(src.string());
  }
  double noneMs = std::numeric_limits<double>::infinity();
  double exactMs = std::numeric_limits<double>::infinity();

  for (auto _ : state) {
    if (!error.empty()) break;
    for (Level& level : levels) {
      auto start = Clock::now();
      const int status = testing::runProgram(compiler, level.compileArgs, scratch / "all.luauc", scratch / "err.txt");
      level.compileMs = std::min(level.compileMs, millisecondsSince(start));
      if (status != 0) error = "luau-compile " + level.flag + " failed on the corpus";
      const double ms = timedRebuild(level.model, "roblox", 0, error);
      if (ms < 0) break;
      level.decompileMs = std::min(level.decompileMs, ms);
    }
    if (!error.empty()) break;
    const double none = timedRebuild(levels[0].model, "none", 0, error);
    const double exact = timedRebuild(levels[0].model, "roblox", 1, error);
    if (none < 0 || exact < 0) break;
    noneMs = std::min(noneMs, none);
    exactMs = std::min(exactMs, exact);
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  state.counters["scripts"] = static_cast<double>(levels[0].model.scripts);
  for (const Level& level : levels) {
    const std::string key = level.flag == "-O2" ? "O2" : "O1";
    state.counters[key + "_compile_ms"] = level.compileMs;
    state.counters[key + "_decompile_ms"] = level.decompileMs;
    state.counters[key + "_ratio"] = level.decompileMs / level.compileMs;
  }
  state.counters["O2_none_ms"] = noneMs;
  state.counters["O2_exact_ms"] = exactMs;
  state.counters["none_to_normal"] = noneMs / levels[0].decompileMs;
  state.counters["exact_to_normal"] = exactMs / levels[0].decompileMs;
}
// Each iteration is one alternated run of every measurement; the figures
// are the minima over the runs.
BENCHMARK(BM_CorpusAgainstCompiler)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace mordwyn

namespace mordwyn {
namespace {

constexpr std::size_t kPlaceScripts = 2000;

// The corpus at -O2 -g1 repeated to kPlaceScripts scripts; with `unique`,
// every copy after the first of a file starts by setting a global to its
// number.
Model repeatedModel(const fs::path& compiler, const std::vector<fs::path>& sources, bool unique,
                    const fs::path& scratch) {
  std::vector<std::string> names, bytecode;
  for (std::size_t i = 0; i < kPlaceScripts; ++i) {
    const fs::path& src = sources[i % sources.size()];
    const std::size_t copy = i / sources.size();
    fs::path input = src;
    if (unique && copy > 0) {
      input = scratch / "copy.luau";
      std::ofstream(input, std::ios::binary | std::ios::trunc)
          << "_copy = " << copy << "\n" << testing::readTextFile(src);
    }
    std::string bc = (!unique && copy > 0) ? bytecode[i % sources.size()] : compiled(compiler, input, "-O2", scratch);
    if (bc.empty()) {
      Model failed;
      failed.error = "luau-compile -O2 failed on " + input.string();
      return failed;
    }
    names.push_back(src.stem().string());
    bytecode.push_back(std::move(bc));
  }
  return modelOf(std::move(names), std::move(bytecode));
}

void BM_CorpusRebuildPeak(benchmark::State& state) {
  const bool unique = state.range(0) != 0;
  const auto tools = testing::luauToolsDir();
  const std::vector<fs::path> sources = corpusSources();
  if (sources.empty() || !tools) {
    state.SkipWithError(sources.empty() ? ("no corpus at " + corpusDir().string()).c_str()
                                        : "no Luau compiler (../shared/tools/luau/bin or MORDWYN_LUAU_BIN)");
    return;
  }
  if (testing::kUnderSanitizer) {
    state.SkipWithError("resident memory says nothing under a sanitizer");
    return;
  }
  const fs::path scratch = fs::temp_directory_path() / ("mordwyn-corpus-peak-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  const Model model = repeatedModel(*tools / "luau-compile", sources, unique, scratch);
  std::error_code ec;
  fs::remove_all(scratch, ec);
  if (!model.error.empty()) {
    state.SkipWithError(model.error.c_str());
    return;
  }
  std::string error;
  double peakMb = 0;
  for (auto _ : state) {
    mordwyn_clear_cache();
    const testing::PeakWatch watch;
    if (timedRebuild(model, "roblox", 0, error) < 0) {
      state.SkipWithError(error.c_str());
      return;
    }
    const auto peak = watch.peakAboveStart();
    if (!peak) {
      state.SkipWithError("resident memory is not measurable here");
      return;
    }
    peakMb = static_cast<double>(*peak) / 1e6;
  }
  state.counters["scripts"] = static_cast<double>(model.scripts);
  state.counters["peak_MB"] = peakMb;
}
BENCHMARK(BM_CorpusRebuildPeak)->ArgName("unique")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mordwyn

// The decompile entry end to end: every fixture script decompiled on one
// thread with the result cache out of the way, and the emission of one
// generated straight-line function of more than 20,000 instructions.
// Reports output bytes per second and the process's peak memory. The
// whole-script passes are also timed on their own, on the largest fixture
// and on the straight-line function at doubling sizes, next to the
// emission without them.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/driver/decompile_entry.h"
#include "decompiler/driver/emit_function.h"
#include "decompiler/driver/script_passes.h"
#include "decompiler/flow/facts_code.h"
#include "decompiler/function/emitter.h"
#include "pass_stages.h"

namespace mordwyn::decompiler {
namespace {

using mordwyn::testing::abc;
using mordwyn::testing::ad;

namespace fs = std::filesystem;

// Reads the high-water mark that the kernel keeps for the whole process, in kilobytes on Linux,
// hence the division by 1024. The mark never falls, so a figure also covers whatever ran earlier
// in the same process; run one benchmark alone, with a filter, to see its own peak.
double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::vector<std::vector<std::uint8_t>> fixtureScripts() {
  std::vector<fs::path> paths;
  for (const char* dir : {"luau/bytecode", "roundtrip/bytecode"})
    for (const auto& entry : fs::directory_iterator(fs::path(MORDWYN_TEST_DATA) / dir))
      if (entry.path().extension() == ".luauc") paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  std::vector<std::vector<std::uint8_t>> out;
  for (const fs::path& p : paths) {
    std::ifstream in(p, std::ios::binary);
    // Stream buffer iterators copy the raw bytes, whereas formatted extraction would skip those
    // that look like whitespace. A file that cannot be opened yields an empty script rather than
    // an error.
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

void BM_DecompileEveryFixture(benchmark::State& state) {
  const auto scripts = fixtureScripts();
  std::vector<request::DecompileRequest> requests;
  for (const auto& s : scripts) requests.push_back(bench::benchRequest(s, true));
  std::size_t bytes = 0, decompiled = 0;
  for (auto _ : state) {
    for (const request::DecompileRequest& request : requests) {
      auto text = driver::decompileWithoutCache(request);
      if (text.ok()) {
        bytes += text->size();
        ++decompiled;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["scripts"] = static_cast<double>(scripts.size());
  // The tally runs over all iterations, so dividing brings it back to one pass over the fixtures:
  // 190 successes in 5 iterations report 38.
  state.counters["decompiled"] = static_cast<double>(decompiled) / static_cast<double>(state.iterations());
  state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_DecompileEveryFixture)->Unit(benchmark::kMillisecond);

// print(g + i * 2, h .. "x") repeated, one source line per statement.
bytecode::Bytecode straightLine(int groups) {
  bytecode::Bytecode bc;
  bytecode::Proto p;
  p.stackSize = 8;
  p.variadic = true;
  // The order matters: the instructions below name these constants by index, 0 for print up to 3
  // for "x".
  p.constants = {bytecode::StringConstant{"print"}, bytecode::StringConstant{"g"}, bytecode::StringConstant{"h"}, bytecode::StringConstant{"x"}};
  int line = 1;
  // Pushes a code word and its line together, so that lineInfo keeps one entry per word, including
  // the second words of two-word instructions.
  auto at = [&](std::uint32_t word) {
    p.code.push_back(word);
    p.lineInfo.push_back(line);
  };
  for (int i = 0; i < groups; ++i) {
    // GETGLOBAL takes two words, the second holding the constant index of the global's name.
    // Register 0 receives the function to call, and its arguments must follow in registers 1 and
    // 2.
    at(abc(bytecode::op::GETGLOBAL, 0)), at(0);
    at(abc(bytecode::op::GETGLOBAL, 1)), at(1);
    // The remainder keeps the operand between 0 and 999, well within signed 16 bits at any group
    // count; group 1500 loads 500.
    at(ad(bytecode::op::LOADN, 2, i % 1000));
    at(abc(bytecode::op::MUL, 2, 2, 2));
    at(abc(bytecode::op::ADD, 1, 1, 2));
    at(abc(bytecode::op::GETGLOBAL, 2)), at(2);
    at(ad(bytecode::op::LOADK, 3, 3));
    // Joins registers 2 through 3, the global h and the constant "x", into register 2, the second
    // argument.
    at(abc(bytecode::op::CONCAT, 2, 2, 3));
    // Both counts are stored plus one: 3 means two arguments, 1 means no results kept.
    at(abc(bytecode::op::CALL, 0, 3, 1));
    ++line;
  }
  at(abc(bytecode::op::RETURN, 0, 1));
  bc.protos.push_back(std::move(p));
  return bc;
}

void BM_EmitStraightLineFunction(benchmark::State& state) {
  const bytecode::Bytecode bc = straightLine(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Each iteration starts from a new emitter, so no state carries over from the previous
    // emission; building it is part of the measured time.
    function::Emitter e = function::newEmitter(bc, request::OpcodeEncoding::standard);
    auto lines = driver::emitFunction(e, 0, true);
    if (!lines.ok()) {
      state.SkipWithError(lines.error().message.c_str());
      return;
    }
    const text::Lines text =
        driver::runScriptPasses(std::move(*lines), driver::ScriptPassInput{e.prefix(), "", e.hasAnyLineInfo(), e.request().detector()});
    // The extra one per line counts the newline that would end it in the written script.
    for (const std::string& l : text) bytes += l.size() + 1;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["instructions"] = static_cast<double>(state.range(0) * 10 + 1);
  state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_EmitStraightLineFunction)->Arg(500)->Arg(1000)->Arg(2100)->Arg(4200)->Unit(benchmark::kMillisecond);

// The same function emitted without the whole-script passes.
void BM_EmitStraightLineWithoutPasses(benchmark::State& state) {
  const bytecode::Bytecode bc = straightLine(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    function::Emitter e = function::newEmitter(bc, request::OpcodeEncoding::standard);
    auto lines = driver::emitPrototype(e, 0, true, 0, nullptr);
    if (!lines.ok()) {
      state.SkipWithError(lines.error().message.c_str());
      return;
    }
    // The lines are otherwise unused here, so this keeps the compiler from discarding the work
    // that made them.
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_EmitStraightLineWithoutPasses)->Arg(500)->Arg(1000)->Arg(2100)->Arg(4200)->Unit(benchmark::kMillisecond);

// The whole-script passes alone on the emitted lines of that function.
void BM_ScriptPassesStraightLine(benchmark::State& state) {
  // Emission happens once, before the loop, and is not timed.
  const bytecode::Bytecode bc = straightLine(static_cast<int>(state.range(0)));
  function::Emitter e = function::newEmitter(bc, request::OpcodeEncoding::standard);
  auto lines = driver::emitPrototype(e, 0, true, 0, nullptr);
  if (!lines.ok()) {
    state.SkipWithError(lines.error().message.c_str());
    return;
  }
  bench::RawScript raw;
  raw.prefix = e.prefix();
  raw.lineInfo = e.hasAnyLineInfo();
  raw.lines = std::move(*lines);
  // Every iteration runs on the same raw lines, which driverPasses leaves as they were; the line
  // count read after the loop is therefore still the input's.
  for (auto _ : state) benchmark::DoNotOptimize(bench::driverPasses(raw));
  // Items are input lines, so the reported rate is lines per second: 100 iterations over 500 lines
  // make 50,000 items.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(raw.lines.size()));
  state.counters["lines"] = static_cast<double>(raw.lines.size());
}
BENCHMARK(BM_ScriptPassesStraightLine)->Arg(500)->Arg(1000)->Arg(2100)->Arg(4200)->Unit(benchmark::kMillisecond);

// The largest fixture that decompiles (its main function comes out in the
// dispatch form): the whole decompile, and the whole-script passes alone.
constexpr const char* kLargestFixture = "roundtrip/bytecode/large_loops.O0g0.luauc";

void BM_DecompileLargestFixture(benchmark::State& state) {
  const auto bytes = bench::readFile(fs::path(MORDWYN_TEST_DATA) / kLargestFixture);
  const request::DecompileRequest request = bench::benchRequest(bytes);
  for (auto _ : state) {
    auto text = driver::decompileWithoutCache(request);
    if (!text.ok()) {
      state.SkipWithError(text.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_DecompileLargestFixture)->Unit(benchmark::kMillisecond);

void BM_ScriptPassesLargestFixture(benchmark::State& state) {
  const auto raw = bench::emitRaw(bench::readFile(fs::path(MORDWYN_TEST_DATA) / kLargestFixture));
  // The result is empty when the script could not be emitted, so it must be checked before the
  // loop dereferences it.
  if (!raw) {
    state.SkipWithError("the largest fixture does not decompile");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(bench::driverPasses(*raw));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(raw->lines.size()));
  state.counters["lines"] = static_cast<double>(raw->lines.size());
}
BENCHMARK(BM_ScriptPassesLargestFixture)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mordwyn::decompiler

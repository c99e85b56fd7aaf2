// Whole-script decompiles of generated programs that repeat one ordinary
// shape n times in one function, at doubling n: loops and ifs that update one
// live local, closures that capture a local, keyed table constructors, and a
// module returning one table of records (whose code, past a million
// positions at the largest n, must not fall off the facts' array form),
// local functions holding n closures between them (each redeclaring the
// same parameter name under the locals' scopes), one register given a
// closure n times where no more locals fit (also without debug names, -g0,
// where the functions' names leave room for more locals), and, compiled
// with local names (-g2; the others -g1), one local name declared in n
// blocks of one function and n loops of one variable name past 150 locals,
// and a local function of one name in each of n blocks.
// The time and memory should about double with n; shapes that once grew
// with n * n (definitions followed across every join, a walk to the end of
// the function per closure, a scan of all earlier keys per key) show it at
// once. The programs are compiled with the Luau compiler at -O2 and -O0;
// without it the cases are skipped. peak_MB is the most one decompile of
// the case held resident above what was resident before it (the least over
// the iterations; absent where the system cannot measure it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decompiler/driver/decompile_entry.h"
#include "support/luau_tools.h"
#include "support/process_memory.h"

namespace mordwyn::decompiler {
namespace {

enum class Shape { forLoops, whileLoops, ifUpdates, closures, keyedTable, records, functionGroups, reusedLocal, namedLocals, namedLoops, reusedLocalWithoutNames, blockHelpers };

// One source line per repetition.
std::string program(Shape s, int n) {
  std::string out;
  auto line = [&](const std::string& text) {
    out += text;
    out += '\n';
  };
  switch (s) {
    case Shape::forLoops:
      line("local k = select('#', ...) + 3");
      line("local s = 0");
      for (int i = 0; i < n; ++i) line("for i = 1, k do s += i end");
      line("print(s)");
      break;
    case Shape::whileLoops:
      line("local s = 0");
      for (int i = 0; i < n; ++i) line("do local i = 0 while i < 3 do i += 1 s += i end end");
      line("print(s)");
      break;
    case Shape::ifUpdates:
      line("local i = select('#', ...)");
      line("local s = 0");
      for (int i = 0; i < n; ++i) line("if s == i then s = s + 1 end");
      line("print(s)");
      break;
    case Shape::closures:
      line("local u = select('#', ...)");
      for (int i = 0; i < n; ++i) line("print(function() return u + " + std::to_string(i) + " end)");
      break;
    case Shape::keyedTable:
      line("local t = {");
      for (int i = 0; i < n; ++i) line("  k" + std::to_string(i) + " = " + std::to_string(i) + ",");
      line("}");
      line("print(t.k0)");
      break;
    case Shape::records:
      line("return {");
      for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        line("  {id = " + k + ", name = \"n\" .. " + k + ", tags = {\"t" + k + "\", " + k + ", true}},");
      }
      line("}");
      break;
    case Shape::reusedLocal:
    case Shape::reusedLocalWithoutNames:
      // Past 150 top-level locals, one register is assigned a closure again
      // and again: each assignment is asked whether it may declare a local.
      line("local acc = 0");
      for (int i = 0; i < 150; ++i) {
        const std::string k = std::to_string(i);
        line("local function h" + k + "() acc = acc + " + k + " end h" + k + "()");
      }
      for (int i = 0; i < n; ++i) line("do local function h() acc = acc + " + std::to_string(i) + " end h() end");
      line("print(acc)");
      break;
    case Shape::namedLocals:
      // Compiled with local names: one register named alike in every block.
      line("local function g()");
      for (int i = 0; i < n; ++i)
        line("  do local part = Instance.new('Part') part.Name = 'p" + std::to_string(i) + "' part.Parent = workspace end");
      line("end");
      line("return g");
      break;
    case Shape::namedLoops:
      // Compiled with local names: past 150 locals, every loop variable
      // named alike takes the next free suffix.
      for (int i = 0; i < 150; ++i) line("local v" + std::to_string(i) + " = select('#', ...) + " + std::to_string(i));
      for (int i = 0; i < n; ++i)
        line("for j = 1, v" + std::to_string(i % 150) + " do print(j + " + std::to_string(i) + ") end");
      break;
    case Shape::blockHelpers:
      // A local function of one name in every block, its parameter named
      // alike in each: the typed bindings of that name grow with n.
      for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        line("do local function helper(a) return a + " + k + " end print(helper(" + k + ")) end");
      }
      break;
    case Shape::functionGroups:
      // Local functions of 1,000 closures each, every closure's parameter
      // named alike: the locals' scopes hold n rebindings of that name.
      for (int g = 0; g * 1000 < n; ++g) {
        line("local function g" + std::to_string(g) + "()");
        line("  local M = {}");
        for (int i = 0; i < 1000; ++i) line("  M.f" + std::to_string(i) + " = function(a) return a + " + std::to_string(i) + " end");
        line("  return M");
        line("end");
      }
      line("return {" + [n] {
        std::string all;
        for (int g = 0; g * 1000 < n; ++g) all += "g" + std::to_string(g) + ", ";
        return all;
      }() + "}");
      break;
  }
  return out;
}

void BM_DecompileShape(benchmark::State& state, Shape s) {
  const int n = static_cast<int>(state.range(0));
  const int level = static_cast<int>(state.range(1));
  std::string error;
  const char* debug = s == Shape::namedLocals || s == Shape::namedLoops ? " -g2"
                      : s == Shape::reusedLocalWithoutNames       ? " -g0"
                                                                  : " -g1";
  const auto bc = testing::compileLuau(program(s, n), "-O" + std::to_string(level) + debug, &error);
  if (!bc) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(bc->data()), bc->size());
  std::size_t out = 0;
  const auto request = request::makeDecompileRequest(bytes, {.typeSystem = "roblox"});
  if (!request.ok()) {
    state.SkipWithError(request.error().message.c_str());
    return;
  }
  std::optional<std::size_t> peak;
  for (auto _ : state) {
    state.PauseTiming();
    const testing::PeakWatch watch;
    state.ResumeTiming();
    auto text = driver::decompileWithoutCache(*request);
    if (!text.ok()) {
      state.SkipWithError(text.error().message.c_str());
      return;
    }
    out += text->size();
    if (const auto used = watch.peakAboveStart()) peak = std::min(peak.value_or(SIZE_MAX), *used);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(out));
  if (peak) state.counters["peak_MB"] = static_cast<double>(*peak) / 1e6;
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "O"});
  for (int level : {2, 0})
    for (int n : {2'500, 5'000, 10'000, 20'000}) b->Args({n, level});
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(BM_DecompileShape, forLoops, Shape::forLoops)->Apply(sizes);
BENCHMARK_CAPTURE(BM_DecompileShape, whileLoops, Shape::whileLoops)->Apply(sizes);
BENCHMARK_CAPTURE(BM_DecompileShape, ifUpdates, Shape::ifUpdates)->Apply(sizes);
BENCHMARK_CAPTURE(BM_DecompileShape, closures, Shape::closures)->Apply(sizes);
BENCHMARK_CAPTURE(BM_DecompileShape, keyedTable, Shape::keyedTable)->Apply(sizes);
BENCHMARK_CAPTURE(BM_DecompileShape, reusedLocal, Shape::reusedLocal)->Apply(sizes);
BENCHMARK_CAPTURE(BM_DecompileShape, reusedLocalWithoutNames, Shape::reusedLocalWithoutNames)->Apply(sizes);
BENCHMARK_CAPTURE(BM_DecompileShape, namedLocals, Shape::namedLocals)->Apply(sizes);
BENCHMARK_CAPTURE(BM_DecompileShape, namedLoops, Shape::namedLoops)->Apply(sizes);
BENCHMARK_CAPTURE(BM_DecompileShape, blockHelpers, Shape::blockHelpers)->Apply(sizes);

void largeSizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "O"});
  for (int n : {10'000, 20'000, 40'000, 80'000}) b->Args({n, 2});
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(BM_DecompileShape, records, Shape::records)->Apply(largeSizes);
BENCHMARK_CAPTURE(BM_DecompileShape, functionGroups, Shape::functionGroups)->Apply(largeSizes);

}  // namespace
}  // namespace mordwyn::decompiler

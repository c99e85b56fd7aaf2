// Whole-script decompiles of functions nested inside one another at
// doubling depth, each level holding the same statements and the next
// level's closure, so the output grows with the depth. Each function's
// finish (local declarations, closure naming) reads its own lines and one
// placeholder per finished child, never the child's text: the time per
// output kilobyte shows whether that chain grows with the output or with
// depth times output (the output's bytes grow faster than its lines, being
// indented deeper at every level, so a linear chain falls per kilobyte).
// Compiled with the Luau compiler at -O1 (-O2 would inline each level into
// the one above it); without it the cases are skipped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string>

#include "decompiler/driver/decompile_entry.h"
#include "support/luau_tools.h"

namespace mordwyn::decompiler {
namespace {

// Statements per level.
constexpr int kStatements = 24;

// Each level reads its parameter and a local captured from the top.
std::string program(int depth) {
  std::string out = "local total = 0\n";
  std::string indent;
  for (int d = 0; d < depth; ++d) {
    const std::string n = std::to_string(d);
    out += indent + "local function f" + n + "(a" + n + ")\n";
    indent += "  ";
    out += indent + "local x" + n + " = a" + n + " * 2\n";
    out += indent + "local y" + n + " = x" + n + " + total\n";
    for (int s = 0; s < kStatements; ++s) {
      out += indent + "total = total + y" + n + " % " + std::to_string(s + 2) + "\n";
      if (s % 4 == 0) out += indent + "if total > " + std::to_string(s) + " then print(x" + n + ") end\n";
    }
  }
  for (int d = depth; d-- > 0;) {
    const std::string n = std::to_string(d);
    if (d + 1 < depth) out += indent + "f" + std::to_string(d + 1) + "(x" + n + ")\n";
    out += indent + "return y" + n + "\n";
    indent.resize(indent.size() - 2);
    out += indent + "end\n";
  }
  out += "print(f0(1), total)\n";
  return out;
}

void BM_DecompileNestedFunctions(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  std::string error;
  const auto bc = testing::compileLuau(program(depth), "-O1 -g1", &error);
  if (!bc) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(bc->data()), bc->size());
  const auto request = request::makeDecompileRequest(bytes, {.typeSystem = "roblox"});
  if (!request.ok()) {
    state.SkipWithError(request.error().message.c_str());
    return;
  }
  std::size_t out = 0;
  for (auto _ : state) {
    auto text = driver::decompileWithoutCache(*request);
    if (!text.ok()) {
      state.SkipWithError(text.error().message.c_str());
      return;
    }
    out = text->size();
  }
  state.counters["output_KB"] = static_cast<double>(out) / 1024.0;
  // Seconds per output kilobyte: flat when the chain grows with the output.
  state.counters["per_KB"] = benchmark::Counter(static_cast<double>(out) / 1024.0,
                                                benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecompileNestedFunctions)->RangeMultiplier(2)->Range(4, 32)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mordwyn::decompiler

// Local type annotation and typed register naming over long generated
// scripts: many top-level locals with whole-script scopes, many small
// functions with typed parameters, and bare locals assigned in many blocks.
#include <benchmark/benchmark.h>

#include <string>

#include "decompiler/naming/smart_locals.h"
#include "decompiler/naming/typed_reg_naming.h"
#include "decompiler/types/roblox_type_system.h"

namespace mordwyn::decompiler {
namespace {

std::string reg(std::size_t r) { return "r" + std::to_string(r); }

text::Lines topLevelLocals(std::size_t n) {
  text::Lines lines;
  for (std::size_t k = 0; k < n; ++k) {
    // Even k gives an instance and odd k arithmetic, as in `local r3 = 3 * 2`, so the two kinds of
    // value alternate through the script.
    lines.push_back("local " + reg(k) + " = " + (k % 2 == 0 ? "Instance.new(\"Part\")" : std::to_string(k) + " * 2"));
    lines.push_back("print(" + reg(k) + ", " + reg(k / 2) + ")");
  }
  return lines;
}

text::Lines smallFunctions(std::size_t n) {
  text::Lines lines;
  for (std::size_t k = 0; k < n; ++k) {
    // Steps of three give the names r1, r4, r7 and so on, so no two functions share one. Only the
    // first name, r1, is also a parameter name.
    lines.push_back("local function " + reg(3 * k + 1) + "(r1: number, r2: string)");
    lines.push_back("    local r3 = r1 + #r2");
    lines.push_back("    return r3 .. r2");
    lines.push_back("end");
  }
  return lines;
}

// The declaration has no value, so the one hint of a type is the assignment inside the if block.
text::Lines bareLocals(std::size_t n) {
  text::Lines lines;
  for (std::size_t k = 0; k < n; ++k) {
    lines.push_back("local " + reg(k));
    lines.push_back("if x" + std::to_string(k) + " then");
    lines.push_back("    " + reg(k) + " = game:GetService(\"Players\")");
    lines.push_back("end");
  }
  return lines;
}

template <text::Lines (*Make)(std::size_t)>
void BM_TypePasses(benchmark::State& state) {
  // Built once outside the timed loop. Both passes take its address, so it must outlive them.
  const types::ExternalTypeDetector roblox = types::newRobloxTypeDetector();
  const text::Lines lines = Make(static_cast<std::size_t>(state.range(0)));
  // Renaming works on the annotated lines, so the order matters, and the time measured is the sum
  // of both passes.
  for (auto _ : state) benchmark::DoNotOptimize(naming::renameTypedRegisters(naming::annotateSmartLocals(lines, &roblox), "r", &roblox));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}

// Each size doubles the one before, so a linear pass should take about twice as long at each step.
BENCHMARK(BM_TypePasses<topLevelLocals>)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypePasses<smallFunctions>)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypePasses<bareLocals>)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mordwyn::decompiler

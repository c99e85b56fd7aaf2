// Usage-based naming over long generated scripts: many top-level locals
// with whole-script scopes, many small functions with register-named
// parameters and loops, and one register reassigned in many nested blocks.
#include <benchmark/benchmark.h>

#include <string>

#include "decompiler/naming/semantic_names.h"

namespace mordwyn::decompiler {
namespace {

std::string reg(std::size_t r) { return "r" + std::to_string(r); }

// Each k adds five lines, so n = 1000 gives 5000. The second argument of print reads an earlier
// local again, which stretches scopes: r400 is read in the groups for k = 800 and 801, far below
// its declaration.
text::Lines topLevelLocals(std::size_t n) {
  text::Lines lines;
  for (std::size_t k = 0; k < n; ++k) {
    lines.push_back("local " + reg(k) + " = game:GetService(\"Service" + std::to_string(k) + "\")");
    lines.push_back("print(" + reg(k) + ", " + reg(k / 2) + ")");
    lines.push_back("if " + reg(k) + " then");
    // A second source for the same register, one block deeper than the service call that declared
    // it.
    lines.push_back("    " + reg(k) + " = os.clock()");
    lines.push_back("end");
  }
  return lines;
}

// Every function reuses r1 to r6, so the same register names recur in n separate scopes.
text::Lines smallFunctions(std::size_t n) {
  text::Lines lines;
  for (std::size_t k = 0; k < n; ++k) {
    lines.push_back("local function f" + std::to_string(k) + "(r1, r2, r3)");
    lines.push_back("    for r4 = 1, r1 do");
    lines.push_back("        for r5, r6 in pairs(r2) do");
    lines.push_back("            print(r4, r5, r6.Character, r3)");
    lines.push_back("        end");
    lines.push_back("    end");
    lines.push_back("end");
  }
  return lines;
}

// One declaration serves n later assignments, each in its own if block, so the scope of r1 spans
// all 2 + 4n lines: 4002 for n = 1000.
text::Lines nestedAssignments(std::size_t n) {
  text::Lines lines{"local r1 = 0", "print(r1)"};
  for (std::size_t k = 0; k < n; ++k) {
    lines.push_back("if x" + std::to_string(k) + " then");
    lines.push_back("    r1 = tick()");
    lines.push_back("    print(r1)");
    lines.push_back("end");
  }
  return lines;
}

template <text::Lines (*Make)(std::size_t)>
void BM_RefineSemanticNames(benchmark::State& state) {
  // Built once before the timed loop, so generating the script is not measured.
  const text::Lines lines = Make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(naming::withSemanticNames(lines, "r"));
  // Items are lines, so the rates for the two sizes can be compared directly.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}

BENCHMARK(BM_RefineSemanticNames<topLevelLocals>)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefineSemanticNames<smallFunctions>)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefineSemanticNames<nestedAssignments>)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mordwyn::decompiler

// The whole-script text passes (script renaming and temporary elimination)
// over long generated scripts in the decompiler's layout: one long main
// body, and the same statements inside one function, 5,000 to 20,000
// lines long, so that growth with size shows.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>

#include "decompiler/naming/script_renaming.h"
#include "decompiler/passes/temp_elimination.h"

namespace mordwyn::decompiler {
namespace {

std::string reg(int r) { return "r" + std::to_string(r); }

// Statements a decompiled script is made of: services and instances in
// registers that are reused, temporaries used once, snapshots, multiple
// assignments, closures and loops, with generated names throughout.
text::Lines generateScript(std::size_t target, bool insideFunction) {
  std::mt19937 rng(11);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const char* services[] = {"Players", "Lighting", "Workspace", "RunService", "TweenService"};
  const char* classes[] = {"Part", "Model", "Folder", "Sound"};
  text::Lines lines;
  std::string base;
  if (insideFunction) {
    lines.push_back("local function r0(r1, r2)");
    base = "    ";
  }
  int next = 3;
  int snapshot = 0;
  while (lines.size() < target) {
    const int r = next++;
    const std::string a = reg(r);
    switch (pick(8)) {
      case 0:
        lines.push_back(base + "local " + a + " = game:GetService(\"" + services[pick(5)] + "\")");
        lines.push_back(base + "print(" + a + ".Name)");
        lines.push_back(base + a + " = game:GetService(\"" + services[pick(5)] + "\")");
        lines.push_back(base + "print(" + a + ")");
        break;
      case 1:
        lines.push_back(base + "local " + a + " = Instance.new(\"" + classes[pick(4)] + "\")");
        lines.push_back(base + a + ".Parent = workspace");
        break;
      case 2:
        lines.push_back(base + "local " + a + " = " + std::to_string(pick(100)));
        lines.push_back(base + "print(" + a + ")");
        break;
      case 3:
        lines.push_back(base + "local " + a + " = r1");
        lines.push_back(base + "local " + reg(r) + "_" + std::to_string(snapshot++) + " = " + a);
        lines.push_back(base + "print(" + reg(r) + "_" + std::to_string(snapshot - 1) + ")");
        break;
      case 4:
        lines.push_back(base + "local " + a + " = 0");
        lines.push_back(base + "print(" + a + ")");
        lines.push_back(base + "local " + reg(r + 1000));
        lines.push_back(base + a + ", " + reg(r + 1000) + " = pcall(f, " + a + "x)");
        break;
      case 5:
        lines.push_back(base + "local " + a + " = {}");
        lines.push_back(base + "r1.items = " + a);
        break;
      case 6:
        lines.push_back(base + "for " + a + " = 1, 10 do");
        lines.push_back(base + "    if " + a + " > r2 then");
        lines.push_back(base + "        print(" + a + ")");
        lines.push_back(base + "    end");
        lines.push_back(base + "end");
        break;
      case 7:
        lines.push_back(base + "local " + a + " = function(r1)");
        lines.push_back(base + "    return r1 + 1");
        lines.push_back(base + "end");
        lines.push_back(base + a + "(1)");
        break;
    }
  }
  if (insideFunction) lines.push_back("end");
  return lines;
}

// Generated once per shape and size.
const text::Lines& script(bool insideFunction, std::size_t size) {
  static std::map<std::pair<bool, std::size_t>, text::Lines> made;
  auto it = made.find({insideFunction, size});
  if (it == made.end()) it = made.emplace(std::make_pair(insideFunction, size), generateScript(size, insideFunction)).first;
  return it->second;
}

// Arguments: inside a function (0 or 1), and the number of lines.
void shapes(benchmark::internal::Benchmark* b) {
  for (int inside : {0, 1})
    for (int size : {5000, 10000, 20000, 40000}) b->Args({inside, size});
}

void BM_RenameSemanticLocalsForScript(benchmark::State& state) {
  const text::Lines& lines = script(state.range(0) != 0, static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(naming::renameSemanticLocalsForScript(lines, "r", "Main"));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_RenameSemanticLocalsForScript)->Apply(shapes)->Unit(benchmark::kMillisecond);

void BM_EliminateTempVars(benchmark::State& state) {
  const text::Lines& lines = script(state.range(0) != 0, static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(passes::eliminateTempVars(lines, "r", false));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_EliminateTempVars)->Apply(shapes)->Unit(benchmark::kMillisecond);

// Each collapse of the temporary elimination on its own, so that growth
// with size can be told apart per collapse.
// Each takes a document of its own, built before the clock starts.
template <void (*Collapse)(text::LineDocument&)>
void BM_Collapse(benchmark::State& state) {
  const text::Lines& lines = script(state.range(0) != 0, static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    text::LineDocument document(lines, "r");
    state.ResumeTiming();
    Collapse(document);
    benchmark::DoNotOptimize(document.size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK_TEMPLATE(BM_Collapse, passes::collapseAdjacentNilInit)->Apply(shapes)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Collapse, passes::collapseDeadMultiAssignInit)->Apply(shapes)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Collapse, passes::collapseImmutableValSnapshots)->Apply(shapes)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Collapse, passes::collapseImmediateReturnTemp)->Apply(shapes)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Collapse, passes::inlineSingleUsePureTemps)->Apply(shapes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mordwyn::decompiler

// The statement scanners over one long generated function, shaped like the
// decompiler's output: nested ifs, loops and closures, multi-line table
// constructors, string and template literals, and generated register names.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "decompiler/text/line_document.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler {
namespace {

constexpr int kRegisters = 200;

std::string reg(int r) { return "r" + std::to_string(r); }

text::Lines generateFunction(std::size_t target) {
  std::mt19937 rng(7);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  // Registers 190 and up appear only in the last lines, so a scan for them
  // reads the whole function.
  auto anyReg = [&] { return reg(pick(kRegisters - 10)); };
  text::Lines lines;
  std::vector<std::string> closers;  // closing line of each open block, innermost last
  auto pad = [&] { return std::string(closers.size() * 4, ' '); };
  while (lines.size() < target) {
    const int depth = static_cast<int>(closers.size());
    const int kind = pick(depth >= 6 ? 6 : 11);
    const std::string p = pad();
    switch (kind) {
      case 0: lines.push_back(p + anyReg() + " = " + anyReg() + " + " + anyReg()); break;
      case 1: lines.push_back(p + anyReg() + " = game:GetService(\"Players\"):FindFirstChild(\"x\" .. " + anyReg() + ")"); break;
      case 2: lines.push_back(p + "print(`value {" + anyReg() + "} of {" + anyReg() + ".Name}`, \"done\")"); break;
      case 3: lines.push_back(p + "local " + anyReg() + " = " + anyReg() + ".Parent"); break;
      case 4:
        lines.push_back(p + anyReg() + " = {");
        for (int k = 0, n = 1 + pick(4); k < n; ++k) lines.push_back(p + "    key" + std::to_string(k) + " = " + anyReg() + ",");
        lines.push_back(p + "}");
        break;
      case 5:
        if (depth > 0) {
          lines.push_back(closers.back());
          closers.pop_back();
        }
        break;
      case 6: lines.push_back(p + "if " + anyReg() + " then"); closers.push_back(p + "end"); break;
      case 7: lines.push_back(p + "for " + anyReg() + " = 1, " + anyReg() + " do"); closers.push_back(p + "end"); break;
      case 8: lines.push_back(p + "for " + anyReg() + ", " + anyReg() + " in pairs(" + anyReg() + ") do"); closers.push_back(p + "end"); break;
      case 9:
        lines.push_back(p + anyReg() + " = function(" + anyReg() + ", " + anyReg() + ")");
        closers.push_back(p + "end");
        break;
      case 10: lines.push_back(p + "repeat"); closers.push_back(p + "until " + anyReg()); break;
    }
  }
  while (!closers.empty()) {
    lines.push_back(closers.back());
    closers.pop_back();
  }
  for (int r = kRegisters - 10; r < kRegisters; ++r) lines.push_back(reg(r) + " = " + reg(r - 1));
  return lines;
}

const text::Lines& function20k() {
  static const text::Lines lines = generateFunction(20000);
  return lines;
}

text::TextSet registerNames(int count) {
  text::TextSet names;
  for (int r = 0; r < count; ++r) names.insert(reg(r));
  return names;
}

// The declaration pass's question: where does each of the function's
// registers first appear free? The last ten are used only at the end.
void BM_MentionsAllRegisters(benchmark::State& state) {
  const text::Lines& lines = function20k();
  const text::TextSet names = registerNames(kRegisters);
  for (auto _ : state) benchmark::DoNotOptimize(text::mentions(lines, names));
  state.counters["lines"] = static_cast<double>(lines.size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_MentionsAllRegisters)->Unit(benchmark::kMillisecond);

// One name that is used free only on the last lines.
void BM_MentionsOneLateName(benchmark::State& state) {
  const text::Lines& lines = function20k();
  const text::TextSet names{reg(kRegisters - 1)};
  for (auto _ : state) benchmark::DoNotOptimize(text::mentions(lines, names));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_MentionsOneLateName)->Unit(benchmark::kMillisecond);

// The extent of the statement at every line of the function, from its document.
void BM_StatementEndEveryLine(benchmark::State& state) {
  const text::LineDocument document(function20k());
  for (auto _ : state) {
    std::size_t sum = 0;
    for (std::size_t i = 0; i < document.size(); ++i) sum += document.statementEnd(i, document.indent(i));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(document.size()));
}
BENCHMARK(BM_StatementEndEveryLine)->Unit(benchmark::kMillisecond);

// The extents of the top-level statements only, one after another.
void BM_StatementEndTopLevelWalk(benchmark::State& state) {
  const text::LineDocument document(function20k());
  for (auto _ : state) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < document.size(); i = document.statementEnd(i, 0)) ++count;
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_StatementEndTopLevelWalk)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mordwyn::decompiler

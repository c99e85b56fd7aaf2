// The source-text passes over one long generated function shaped like the
// decompiler's output: undeclared registers, nested blocks and closures,
// multi-line constructors, strings, gap markers and, for exact mode, line tags.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/passes/blank_lines.h"
#include "decompiler/passes/exact_output.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/passes/declare_locals.h"

namespace mordwyn::decompiler {
namespace {

// Shared by generateBody and registerNames, so the name set covers every register the body can
// mention, r0 to r199.
constexpr int kRegisters = 200;

std::string reg(int r) { return "r" + std::to_string(r); }

// Statements at column 0 with nested bodies; with tags, every statement is
// preceded by the exactLineTag of a source line that mostly moves forward.
text::Lines generateBody(std::size_t target, bool tagged) {
  // The fixed seed makes equal arguments give equal lines, so runs built with the same standard
  // library measure the same text.
  std::mt19937 rng(11);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  auto anyReg = [&] { return reg(pick(kRegisters)); };
  text::Lines lines;
  // Closing lines of the open blocks, innermost last. The size is the current depth, from which
  // statement() works out the indentation.
  std::vector<std::string> closers;
  std::int64_t sourceLine = 1;
  auto statement = [&](const std::string& text) {
    if (tagged) {
      // About one statement in four stays on the current source line; the others move on by 1 or
      // 2.
      sourceLine += pick(4) == 0 ? 0 : 1 + pick(2);
      lines.push_back(text::makeExactLineTag(sourceLine));
    }
    lines.push_back(std::string(closers.size() * 4, ' ') + text);
  };
  while (lines.size() < target) {
    // At depth five the draw is limited to kinds 0 to 4, none of which opens a block, so nesting
    // stops there. Below that, kinds 5 to 8 open one.
    switch (pick(closers.size() >= 5 ? 5 : 10)) {
      case 0: statement(anyReg() + " = " + anyReg() + " + " + anyReg()); break;
      case 1: statement(anyReg() + " = game:GetService(\"Players\"):FindFirstChild(\"x\" .. " + anyReg() + ")"); break;
      case 2: statement("print(`value {" + anyReg() + "}`, \"done\")"); break;
      case 3:
        statement(anyReg() + " = {");
        // The rows bypass statement(), so in tagged text only the constructor's first line has a
        // tag before it.
        for (int k = 0, n = 1 + pick(4); k < n; ++k)
          lines.push_back(std::string(closers.size() * 4 + 4, ' ') + "key" + std::to_string(k) + " = " + anyReg() + ",");
        lines.push_back(std::string(closers.size() * 4, ' ') + "}");
        break;
      case 4:
        // Closes the innermost block. At top level there is none, so untagged text gets a gap
        // marker and tagged text gets nothing, and the loop draws again.
        if (!closers.empty()) {
          lines.push_back(closers.back());
          closers.pop_back();
        } else if (!tagged) {
          lines.emplace_back(text::lineGapSentinel);
        }
        break;
      // The closer is padded before it is pushed, while the depth is still that of the opener: an
      // if at depth 1 and its end both get four spaces. Pushing before calling statement() would
      // indent the opener too far.
      case 5: statement("if " + anyReg() + " then"); closers.push_back(std::string(closers.size() * 4, ' ') + "end"); break;
      case 6:
        statement("for i = 1, " + anyReg() + " do");
        closers.push_back(std::string(closers.size() * 4, ' ') + "end");
        break;
      case 7:
        statement(anyReg() + " = function(a, b)");
        closers.push_back(std::string(closers.size() * 4, ' ') + "end");
        break;
      case 8: statement("repeat"); closers.push_back(std::string(closers.size() * 4, ' ') + "until " + anyReg()); break;
      default: statement("local t = " + anyReg() + ".Parent"); break;
    }
  }
  // Closes whatever is still open so that the blocks balance, which can take the result past
  // target.
  while (!closers.empty()) {
    lines.push_back(closers.back());
    closers.pop_back();
  }
  // A last tag, one source line past the final statement's, ends the tagged text.
  if (tagged) lines.push_back(text::makeExactLineTag(sourceLine + 1));
  return lines;
}

text::TextSet registerNames() {
  text::TextSet names;
  for (int r = 0; r < kRegisters; ++r) names.insert(reg(r));
  return names;
}

void BM_DeclareLocals(benchmark::State& state) {
  const text::Lines lines = generateBody(20000, false);
  const text::TextSet names = registerNames();
  for (auto _ : state) benchmark::DoNotOptimize(passes::declareLocals(lines, names));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_DeclareLocals)->Unit(benchmark::kMillisecond);

void BM_FormatWhitespace(benchmark::State& state) {
  // The declared text is prepared outside the loop, so the time of declareLocals is not counted
  // here.
  const text::Lines lines = passes::declareLocals(generateBody(20000, false), registerNames());
  for (auto _ : state) benchmark::DoNotOptimize(passes::formatWhitespace(lines));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_FormatWhitespace)->Unit(benchmark::kMillisecond);

void BM_FormatExactOutput(benchmark::State& state) {
  const text::Lines lines = passes::declareLocals(generateBody(20000, true), registerNames());
  bytecode::Bytecode bytecode;
  // The one default proto has to exist before the program is built from the bytecode.
  bytecode.protos.resize(1);
  const bytecode::DecodedProgram program(bytecode, false);
  for (auto _ : state) benchmark::DoNotOptimize(passes::formatExactOutput(bytecode, program, 2, lines));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_FormatExactOutput)->Unit(benchmark::kMillisecond);

// A rename pass's inner loop: one register replaced in every line.
void BM_ReplaceIdentEveryLine(benchmark::State& state) {
  const text::Lines lines = generateBody(20000, false);
  for (auto _ : state) {
    std::size_t changed = 0;
    // A changed line is recognised by its length, which works because "r17" and "count" differ in
    // length: one replacement adds two characters. A new name of three characters would leave the
    // count at zero.
    for (const std::string& line : lines) changed += passes::replaceIdentInLine(line, "r17", "count").size() != line.size();
    benchmark::DoNotOptimize(changed);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_ReplaceIdentEveryLine)->Unit(benchmark::kMillisecond);

void BM_CollectReserved(benchmark::State& state) {
  const text::Lines lines = generateBody(20000, false);
  for (auto _ : state) benchmark::DoNotOptimize(passes::collectReserved(lines, "r"));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_CollectReserved)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mordwyn::decompiler

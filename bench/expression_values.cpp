// Expression values: copying the Values the statement block keeps pending and
// hands around, and building long operator chains the way translation of a
// long arithmetic or concatenation expression does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "decompiler/expr/value.h"

namespace mordwyn::decompiler {
namespace {

expr::Value registerValue(int r) {
  expr::Value v = expr::newValue("r" + std::to_string(r), expr::kPrecName);
  v.regs = flow::maskBit(r);
  return v;
}

expr::Value callValue(int pc) {
  expr::Value v = expr::newValue("f(r" + std::to_string(pc % 200) + ")", expr::kPrecName);
  v.effects = {pc};
  v.call = true;
  return v;
}

// A compound candidate with effects, the negation of a call and a plain register.
std::vector<expr::Value> typicalValues() {
  std::vector<expr::Value> out;
  expr::Value x = expr::newValue("x", expr::kPrecName);
  out.push_back(expr::binaryExpr("+", x, callValue(3), {4}));
  out.push_back(expr::unaryExpr("not", callValue(5), {}));
  out.push_back(registerValue(7));
  return out;
}

void BM_ValueCopy(benchmark::State& state) {
  const std::vector<expr::Value> values = typicalValues();
  std::vector<expr::Value> sink;
  sink.reserve(1024);
  for (auto _ : state) {
    sink.clear();
    for (int i = 0; i < 1024; ++i) sink.push_back(values[static_cast<std::size_t>(i) % values.size()]);
    benchmark::DoNotOptimize(sink.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
  state.counters["sizeof(Value)"] = static_cast<double>(sizeof(expr::Value));
}
BENCHMARK(BM_ValueCopy);

// r0 + r1 + ... (left-leaning, every step with its own effect position), and
// the same chain leaning right, which parenthesises every step.
void BM_BinaryChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool right = state.range(1) != 0;
  for (auto _ : state) {
    expr::Value acc = registerValue(0);
    for (int i = 1; i < n; ++i) {
      expr::Value next = registerValue(i % 200);
      acc = right ? expr::binaryExpr("-", next, acc, {i}) : expr::binaryExpr("+", acc, next, {i});
    }
    benchmark::DoNotOptimize(acc.text.size());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BinaryChain)->Args({64, 0})->Args({64, 1})->Args({1000, 0})->Args({1000, 1});

}  // namespace
}  // namespace mordwyn::decompiler

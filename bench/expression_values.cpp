// Expression values: copying the Values the statement block keeps pending and
// hands around, and building long operator chains the way translation of a
// long arithmetic or concatenation expression does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "decompiler/expr/value.h"

namespace mordwyn::decompiler {
namespace {

Value registerValue(int r) {
  Value v = newValue("r" + std::to_string(r), kPrecName);
  v.Regs = maskBit(r);
  return v;
}

Value callValue(int pc) {
  Value v = newValue("f(r" + std::to_string(pc % 200) + ")", kPrecName);
  v.Effects = {pc};
  v.Call = true;
  return v;
}

// A compound candidate with effects, the negation of a call and a plain register.
std::vector<Value> typicalValues() {
  std::vector<Value> out;
  Value x = newValue("x", kPrecName);
  out.push_back(binaryExpr("+", x, callValue(3), {4}));
  out.push_back(unaryExpr("not", callValue(5), {}));
  out.push_back(registerValue(7));
  return out;
}

void BM_ValueCopy(benchmark::State& state) {
  const std::vector<Value> values = typicalValues();
  std::vector<Value> sink;
  sink.reserve(1024);
  for (auto _ : state) {
    sink.clear();
    for (int i = 0; i < 1024; ++i) sink.push_back(values[static_cast<std::size_t>(i) % values.size()]);
    benchmark::DoNotOptimize(sink.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
  state.counters["sizeof(Value)"] = static_cast<double>(sizeof(Value));
}
BENCHMARK(BM_ValueCopy);

// r0 + r1 + ... (left-leaning, every step with its own effect position), and
// the same chain leaning right, which parenthesises every step.
void BM_BinaryChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool right = state.range(1) != 0;
  for (auto _ : state) {
    Value acc = registerValue(0);
    for (int i = 1; i < n; ++i) {
      Value next = registerValue(i % 200);
      acc = right ? binaryExpr("-", next, acc, {i}) : binaryExpr("+", acc, next, {i});
    }
    benchmark::DoNotOptimize(acc.Text.size());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BinaryChain)->Args({64, 0})->Args({64, 1})->Args({1000, 0})->Args({1000, 1});

}  // namespace
}  // namespace mordwyn::decompiler

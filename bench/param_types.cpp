// Parameter types of a large function in the worst case for the evidence
// walk: every parameter stays tracked to the end, so each is walked over the
// whole function, and every instruction reads a field or calls a method on
// one of them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/facts.h"
#include "decompiler/inference/param_types.h"
#include "decompiler/types/roblox_type_system.h"
#include "decompiler/flow/facts_code.h"

namespace {

using namespace mordwyn::decompiler;
using mordwyn::testing::abc;

// `params` parameters and about `instructions` instructions: field reads
// into the register above the parameters, with a method call now and then.
Bytecode fieldReads(int params, int instructions) {
  static const char* const names[] = {"Anchored", "Position", "Size", "Name", "Parent", "Health", "X", "Y"};
  static std::vector<std::string> storage(std::begin(names), std::end(names));
  Proto p;
  p.Parameters = params;
  p.StackSize = params + 3;
  for (const std::string& s : storage) p.Constants.push_back(StringConstant{s});
  const int scratch = params;
  for (int i = 0; i < instructions; i += 2) {
    const int param = i % params;
    if (i % 16 == 14) {
      p.Code.push_back(abc(op::NAMECALL, scratch, param));
      p.Code.push_back(static_cast<std::uint32_t>(i % 8));
      p.Code.push_back(abc(op::CALL, scratch, 2, 1));
    } else {
      p.Code.push_back(abc(op::GETTABLEKS, scratch, param));
      p.Code.push_back(static_cast<std::uint32_t>(i % 8));
    }
  }
  p.Code.push_back(abc(op::RETURN, 0, 1));
  Bytecode bc;
  bc.Protos.push_back(std::move(p));
  return bc;
}

void BM_ResolveParamTypes(benchmark::State& state) {
  const int params = static_cast<int>(state.range(0));
  const Bytecode bc = fieldReads(params, static_cast<int>(state.range(1)));
  const ExternalTypeDetector roblox = NewRobloxTypeDetector();
  auto f = computeFacts(factSource{bc, false, nullptr, nullptr}, 0);
  if (!f.ok()) {
    state.SkipWithError(f.error().message.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(resolveParamTypes(*f, &roblox, bc.Protos[0]));
  state.counters["instructions"] = static_cast<double>(f->pcOrder.size());
}

BENCHMARK(BM_ResolveParamTypes)
    ->Args({4, 100'000})
    ->Args({32, 100'000})
    ->Args({200, 100'000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

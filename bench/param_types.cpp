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
bytecode::Bytecode fieldReads(int params, int instructions) {
  static const char* const names[] = {"Anchored", "Position", "Size", "Name", "Parent", "Health", "X", "Y"};
  static std::vector<std::string> storage(std::begin(names), std::end(names));
  bytecode::Proto p;
  p.parameters = params;
  p.stackSize = params + 3;
  for (const std::string& s : storage) p.constants.push_back(bytecode::StringConstant{s});
  const int scratch = params;
  for (int i = 0; i < instructions; i += 2) {
    const int param = i % params;
    if (i % 16 == 14) {
      p.code.push_back(abc(bytecode::op::NAMECALL, scratch, param));
      p.code.push_back(static_cast<std::uint32_t>(i % 8));
      p.code.push_back(abc(bytecode::op::CALL, scratch, 2, 1));
    } else {
      p.code.push_back(abc(bytecode::op::GETTABLEKS, scratch, param));
      p.code.push_back(static_cast<std::uint32_t>(i % 8));
    }
  }
  p.code.push_back(abc(bytecode::op::RETURN, 0, 1));
  bytecode::Bytecode bc;
  bc.protos.push_back(std::move(p));
  return bc;
}

void BM_ResolveParamTypes(benchmark::State& state) {
  const int params = static_cast<int>(state.range(0));
  const bytecode::Bytecode bc = fieldReads(params, static_cast<int>(state.range(1)));
  const types::ExternalTypeDetector roblox = types::newRobloxTypeDetector();
  auto f = flow::computeFacts(flow::FactSource{bc, false, nullptr, nullptr}, 0);
  if (!f.ok()) {
    state.SkipWithError(f.error().message.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(inference::resolveParamTypes(*f, &roblox, bc.protos[0]));
  state.counters["instructions"] = static_cast<double>(f->pcOrder.size());
}

BENCHMARK(BM_ResolveParamTypes)
    ->Args({4, 100'000})
    ->Args({32, 100'000})
    ->Args({200, 100'000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

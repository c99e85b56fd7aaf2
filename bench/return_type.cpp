// The return-type walk over a large function in its expensive case: a full
// frame of registers, a loop round the whole body so that every position is
// walked more than once, and values that change type from one round to the
// next.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/facts.h"
#include "decompiler/inference/return_type.h"
#include "decompiler/types/roblox_type_system.h"
#include "decompiler/flow/facts_code.h"

namespace {

using namespace mordwyn::decompiler;
using mordwyn::testing::abc;
using mordwyn::testing::ad;

// A loop over `instructions` moves, number loads and string loads spread
// over a frame of `frame` registers, then the return of register 1.
Bytecode rotatingLoop(int frame, int instructions) {
  Proto p;
  p.Parameters = 1;
  p.StackSize = frame;
  p.ParamTypes = {"number"};
  p.Constants.push_back(StringConstant{"text"});
  p.Code.push_back(ad(op::JUMPIFNOT, 0, instructions + 1));
  for (int i = 0; i < instructions; ++i) {
    const int r = 1 + i % (frame - 1);
    const int from = 1 + (i * 7 + 3) % (frame - 1);
    switch (i % 3) {
      case 0: p.Code.push_back(abc(op::MOVE, r, from)); break;
      case 1: p.Code.push_back(ad(op::LOADN, r, i & 255)); break;
      default: p.Code.push_back(ad(op::LOADK, r, 0)); break;
    }
  }
  p.Code.push_back(ad(op::JUMPBACK, 0, -(instructions + 2)));
  p.Code.push_back(abc(op::RETURN, 1, 2));
  Bytecode bc;
  bc.Protos.push_back(std::move(p));
  return bc;
}

void BM_InferProtoReturnType(benchmark::State& state) {
  const Bytecode bc = rotatingLoop(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const ExternalTypeDetector roblox = NewRobloxTypeDetector();
  auto f = computeFacts(factSource{bc, false, nullptr, nullptr}, 0);
  if (!f.ok()) {
    state.SkipWithError(f.error().message.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(inferProtoReturnType(*f, f->summary, bc.Protos[0], &roblox));
  state.counters["instructions"] = static_cast<double>(f->pcOrder.size());
}

BENCHMARK(BM_InferProtoReturnType)
    ->Args({16, 30'000})
    ->Args({255, 30'000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

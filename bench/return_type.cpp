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
bytecode::Bytecode rotatingLoop(int frame, int instructions) {
  bytecode::Proto p;
  p.parameters = 1;
  p.stackSize = frame;
  p.paramTypes = {"number"};
  p.constants.push_back(bytecode::StringConstant{"text"});
  p.code.push_back(ad(bytecode::op::JUMPIFNOT, 0, instructions + 1));
  for (int i = 0; i < instructions; ++i) {
    const int r = 1 + i % (frame - 1);
    const int from = 1 + (i * 7 + 3) % (frame - 1);
    switch (i % 3) {
      case 0: p.code.push_back(abc(bytecode::op::MOVE, r, from)); break;
      case 1: p.code.push_back(ad(bytecode::op::LOADN, r, i & 255)); break;
      default: p.code.push_back(ad(bytecode::op::LOADK, r, 0)); break;
    }
  }
  p.code.push_back(ad(bytecode::op::JUMPBACK, 0, -(instructions + 2)));
  p.code.push_back(abc(bytecode::op::RETURN, 1, 2));
  bytecode::Bytecode bc;
  bc.protos.push_back(std::move(p));
  return bc;
}

void BM_InferProtoReturnType(benchmark::State& state) {
  const bytecode::Bytecode bc = rotatingLoop(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const types::ExternalTypeDetector roblox = types::newRobloxTypeDetector();
  auto f = flow::computeFacts(flow::FactSource{bc, false, nullptr, nullptr}, 0);
  if (!f.ok()) {
    state.SkipWithError(f.error().message.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(inference::inferProtoReturnType(*f, f->summary, bc.protos[0], &roblox));
  state.counters["instructions"] = static_cast<double>(f->pcOrder.size());
}

BENCHMARK(BM_InferProtoReturnType)
    ->Args({16, 30'000})
    ->Args({255, 30'000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Tail-return unthreading over long generated functions, doubling in size:
// a chain of guarded plain returns all on one source line (every RETURN a
// candidate whose region runs to the end), and a chain of guarded value
// returns on their own lines. The walking form the indexed one replaced
// runs beside it for the growth per doubling.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/tail_returns.h"
#include "decompiler/flow/facts_code.h"
#include "decompiler/flow/tail_returns_reference.h"

namespace mordwyn::decompiler {
namespace {

using mordwyn::testing::abc;
using mordwyn::testing::ad;

// `if c then f() return end` repeated, then f() return.
bytecode::Proto plainChain(int guards) {
  bytecode::Proto p;
  p.stackSize = 8;
  for (int k = 0; k < guards; ++k) {
    p.code.push_back(ad(bytecode::op::JUMPIFNOT, 0, 2));
    p.code.push_back(abc(bytecode::op::CALL, 1, 1, 1));
    p.code.push_back(abc(bytecode::op::RETURN, 0, 1));
  }
  p.code.push_back(abc(bytecode::op::CALL, 1, 1, 1));
  p.code.push_back(abc(bytecode::op::RETURN, 0, 1));
  p.lineInfo.assign(p.code.size(), 1);
  return p;
}

// `if c then return k end` repeated (one line each), then `return 0`.
bytecode::Proto valueChain(int guards) {
  bytecode::Proto p;
  p.stackSize = 8;
  p.parameters = 1;
  for (int k = 0; k < guards; ++k) {
    p.code.push_back(ad(bytecode::op::JUMPIFNOT, 0, 2));
    p.code.push_back(ad(bytecode::op::LOADN, 1, k % 1000));
    p.code.push_back(abc(bytecode::op::RETURN, 1, 2));
    p.lineInfo.insert(p.lineInfo.end(), 3, k + 1);
  }
  p.code.push_back(ad(bytecode::op::LOADN, 1, 0));
  p.code.push_back(abc(bytecode::op::RETURN, 1, 2));
  p.lineInfo.insert(p.lineInfo.end(), 2, guards + 1);
  return p;
}

template <bytecode::Proto (*Make)(int), bool Walking>
void BM_TailReturns(benchmark::State& state) {
  const bytecode::Proto proto = Make(static_cast<int>(state.range(0)));
  auto decoded = bytecode::decodeInstructions(false, proto);
  if (!decoded.ok()) {
    state.SkipWithError("does not decode");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    bytecode::InstructionMap insts = decoded->insts;
    state.ResumeTiming();
    if constexpr (Walking) {
      flow::reference::unthreadTailReturnsByWalking(insts, decoded->order, proto, false);
    } else {
      flow::unthreadTailReturns(insts, decoded->order, proto, false);
    }
    benchmark::DoNotOptimize(insts);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(proto.code.size()));
}

BENCHMARK(BM_TailReturns<plainChain, false>)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TailReturns<plainChain, true>)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TailReturns<valueChain, false>)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TailReturns<valueChain, true>)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mordwyn::decompiler

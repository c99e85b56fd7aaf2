// The whole flow-facts computation on large functions: a generated one shaped
// like compiled Luau (nested ifs, while and numeric for loops, early returns,
// calls, closures capturing locals by reference closed by CLOSEUPVALS), the
// largest compiler fixture, and the precomputation of many functions on
// parallel workers against computing them one by one.
//
// Each benchmark reports `peak_rss_mb`, the process's peak resident size so
// far; run one benchmark per process (--benchmark_filter) to read it for one
// size alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/bytecode/parse_bytecode.h"
#include "decompiler/flow/fact_cache.h"
#include "decompiler/flow/facts.h"
#include "decompiler/flow/facts_code.h"

namespace mordwyn::decompiler {
namespace {

using mordwyn::testing::abc;
using mordwyn::testing::ad;

// Code words of one function; prototype 1 of the bytecode is the child every
// closure creates (one upvalue).
class Generator {
 public:
  // Equal seeds draw equal sequences and so emit equal code, which keeps one run comparable with
  // the next.
  explicit Generator(unsigned seed) : rng_(seed) {}

  // Appends whole top-level blocks until the size is reached, so the result can run past
  // `instructions`. Jumps are patched last, once every label has its place. Use one Generator per
  // function: nothing here resets the code, labels or fixups.
  std::vector<std::uint32_t> make(int instructions) {
    while (static_cast<int>(code_.size()) < instructions) block(0, 4, 40);
    code_.push_back(abc(bytecode::op::RETURN, 0, 1));
    for (const auto& [at, l] : fixups_) {
      // Luau counts a jump from the word after it: a jump at word 4 to a label at 10 gets 10 - 4 -
      // 1 = 5, and one at 20 back to 10 gets -11.
      const int d = labels_[static_cast<std::size_t>(l)] - at - 1;
      // The low half keeps the opcode and register A, the high half takes the offset. Going
      // through uint16_t turns -11 into 0xFFF5 with no sign bits above it; the offset has to fit
      // in 16 signed bits.
      code_[static_cast<std::size_t>(at)] = (code_[static_cast<std::size_t>(at)] & 0xFFFFu) |
                                            static_cast<std::uint32_t>(static_cast<std::uint16_t>(d)) << 16;
    }
    return code_;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // -1 stands for a label not yet placed; each one must be placed before make() patches the jumps.
  int label() {
    labels_.push_back(-1);
    return static_cast<int>(labels_.size()) - 1;
  }
  void place(int l) { labels_[static_cast<std::size_t>(l)] = here(); }
  int here() const { return static_cast<int>(code_.size()); }
  void jump(int opcode, int a, int l) {
    // Read before the push, so the fixup names the jump's own word.
    fixups_.push_back({here(), l});
    code_.push_back(ad(opcode, a, 0));
  }
  int local(int locals) { return pick(0, locals - 1); }

  void statement(int locals) {
    // Temporaries start right above the declared locals: with 4 locals, temp is 4 to 7 and the
    // call argument in temp + 1 is at most 8.
    const int temp = locals + pick(0, 3);
    code_.push_back(abc(bytecode::op::ADD, temp, local(locals), local(locals)));
    if (pick(0, 2) == 0) {
      code_.push_back(abc(bytecode::op::MOVE, temp + 1, local(locals)));
      // B = 2 passes one argument and C = 2 keeps one result, which replaces the called value in
      // temp, where the MOVE below reads it.
      code_.push_back(abc(bytecode::op::CALL, temp, 2, 2));
    }
    code_.push_back(abc(bytecode::op::MOVE, local(locals), temp));
  }

  // `length` bounds the items, not the words. Locals declared here are counted in `declared` and
  // forgotten on return, so the blocks that follow use the same registers again.
  void block(int depth, int locals, int length) {
    const int items = pick(1, length);
    int declared = locals;
    bool captured = false;
    for (int n = 0; n < items; ++n) {
      // From depth 4 on only plain statements are made, which ends the recursion.
      const int roll = depth >= 4 ? 0 : pick(0, 19);
      if (roll <= 9) {
        statement(declared);
      } else if (roll <= 13) {
        const int elseL = label(), endL = label();
        jump(bytecode::op::JUMPIFNOT, local(declared), elseL);
        block(depth + 1, declared, 6);
        const bool hasElse = pick(0, 1) == 0;
        // Without an else no jump is needed, and both labels land on the same word.
        if (hasElse) jump(bytecode::op::JUMP, 0, endL);
        place(elseL);
        if (hasElse) block(depth + 1, declared, 6);
        place(endL);
      } else if (roll <= 15) {
        const int headL = label(), exitL = label();
        place(headL);
        jump(bytecode::op::JUMPIFNOT, local(declared), exitL);
        block(depth + 1, declared, 6);
        jump(bytecode::op::JUMPBACK, 0, headL);
        place(exitL);
      } else if (roll <= 17 && declared < 200) {
        const int base = declared, bodyL = label(), exitL = label();
        code_.push_back(ad(bytecode::op::LOADN, base, 1));
        code_.push_back(ad(bytecode::op::LOADN, base + 1, 10));
        code_.push_back(ad(bytecode::op::LOADN, base + 2, 1));
        jump(bytecode::op::FORNPREP, base, exitL);
        place(bodyL);
        // The loop takes four registers from `base`. The limit of 200 above bounds them: base 199
        // gives the body 203 locals, temporaries up to 206 and a call argument in 207, inside the
        // stack size of 250.
        block(depth + 1, base + 4, 5);
        jump(bytecode::op::FORNLOOP, base, bodyL);
        place(exitL);
      } else if (roll == 18 && depth > 0) {
        const int skipL = label();
        jump(bytecode::op::JUMPIF, local(declared), skipL);
        code_.push_back(abc(bytecode::op::RETURN, local(declared), 2));
        place(skipL);
      } else if (declared < 200) {
        code_.push_back(ad(bytecode::op::NEWCLOSURE, declared, 0));
        // The captured register is picked before `declared` grows, so a closure never captures its
        // own register. Kind 1 is capture by reference.
        code_.push_back(abc(bytecode::op::CAPTURE, 1, local(declared)));
        ++declared;
        captured = true;
      }
    }
    // Closes from the first register this block declared; a captured register of an enclosing
    // block lies below that and stays open.
    if (captured) code_.push_back(abc(bytecode::op::CLOSEUPVALS, locals));
  }

  std::mt19937 rng_;
  std::vector<std::uint32_t> code_;
  std::vector<int> labels_;
  std::vector<std::pair<int, int>> fixups_;
};

bytecode::Proto generatedProto(int instructions, unsigned seed) {
  bytecode::Proto p;
  p.stackSize = 250;
  p.parameters = 4;
  // Child 0 of every NEWCLOSURE maps to prototype 1, so the child has to come second in the
  // bytecode.
  p.children = {1};
  p.code = Generator(seed).make(instructions);
  return p;
}

bytecode::Proto childProto() {
  bytecode::Proto c;
  c.stackSize = 2;
  // Matches the single CAPTURE that follows each NEWCLOSURE.
  c.upvalues = 1;
  c.code = {abc(bytecode::op::RETURN, 0, 1)};
  return c;
}

const bytecode::Bytecode& generatedBytecode(int instructions) {
  // Keeps each size, since the library may call a benchmark function several times. A call with a
  // new size can move the elements, so use a returned reference only until then.
  static std::vector<std::pair<int, bytecode::Bytecode>> made;
  for (const auto& m : made)
    if (m.first == instructions) return m.second;
  bytecode::Bytecode bc;
  bc.protos = {generatedProto(instructions, 1215), childProto()};
  made.emplace_back(instructions, std::move(bc));
  return made.back().second;
}

void report(benchmark::State& state, std::size_t instructions) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["instructions"] = static_cast<double>(instructions);
  // Linux gives ru_maxrss in kilobytes.
  state.counters["peak_rss_mb"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_ComputeFacts(benchmark::State& state) {
  const bytecode::Bytecode& bc = generatedBytecode(static_cast<int>(state.range(0)));
  const flow::FactSource source{bc, false, nullptr, nullptr};
  std::size_t instructions = 0, reused = 0;
  for (auto _ : state) {
    auto f = flow::computeFacts(source, 0);
    if (!f.ok()) {
      state.SkipWithError(f.error().message.c_str());
      return;
    }
    // Read inside the loop because the facts die with each iteration.
    instructions = f->pcOrder.size();
    reused = f->reusedClosePCs.size();
    benchmark::DoNotOptimize(f);
  }
  state.counters["reused_closes"] = static_cast<double>(reused);
  report(state, instructions);
}

void BM_ComputeFactsLargestFixture(benchmark::State& state) {
  static const std::string path = std::string(MORDWYN_TEST_DATA) + "/luau/extras/large_function.O1g0.std.luauc";
  static std::vector<std::uint8_t> bytes = [] {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<std::uint8_t> out;
    if (f == nullptr) return out;
    for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
    return out;
  }();
  auto parsed = bytecode::parseBytecode(std::span<const std::uint8_t>(bytes));
  if (!parsed.ok()) {
    state.SkipWithError(("cannot read " + path).c_str());
    return;
  }
  const flow::FactSource source{*parsed, false, nullptr, nullptr};
  std::size_t instructions = 0;
  for (auto _ : state) {
    auto f = flow::computeFacts(source, 0);
    if (!f.ok()) {
      state.SkipWithError(f.error().message.c_str());
      return;
    }
    instructions = f->pcOrder.size();
    benchmark::DoNotOptimize(f);
  }
  report(state, instructions);
}

// 64 generated functions of 2,000 instructions: precomputed on `range(0)`
// processors (1: one by one on the calling thread).
void BM_PrecomputeFacts(benchmark::State& state) {
  static const bytecode::Bytecode bc = [] {
    bytecode::Bytecode b;
    for (unsigned i = 0; i < 64; ++i) b.protos.push_back(generatedProto(2000, 100 + i));
    b.protos.push_back(childProto());
    // The shared child sits at index 64, after the 64 generated functions, so the child index 1
    // set by generatedProto is replaced.
    for (bytecode::Proto& p : b.protos) p.children = {64};
    return b;
  }();
  const flow::FactSource source{bc, false, nullptr, nullptr};
  const auto processors = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    // A new map each time, so that no iteration finds the facts of the one before.
    flow::FactMap cache;
    if (processors > 1) {
      flow::precomputeFacts(source, cache, {processors, false});
    } else {
      for (int i = 0; i < static_cast<int>(bc.protos.size()); ++i) benchmark::DoNotOptimize(flow::getFacts(source, cache, i));
    }
    benchmark::DoNotOptimize(cache);
  }
  report(state, 64 * 2000);
}

BENCHMARK(BM_ComputeFacts)->Arg(20'000)->Arg(50'000)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeFactsLargestFixture)->Unit(benchmark::kMillisecond);
// Real time, because the calling thread's CPU time would leave out the work done on other threads.
BENCHMARK(BM_PrecomputeFacts)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace mordwyn::decompiler

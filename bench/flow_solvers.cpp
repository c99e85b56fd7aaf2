// The flow solvers on one large generated function: nested ifs, while and
// numeric for loops, early returns and closures capturing locals by
// reference, with register reads and writes shaped like compiled Luau.
//
// Each benchmark reports `peak_rss_mb`, the process's peak resident size so
// far; run one benchmark per process (--benchmark_filter) to read it for
// that solver alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <random>
#include <vector>

#include "decompiler/flow/def_use.h"
#include "decompiler/flow/edge_key.h"
#include "decompiler/flow/liveness.h"
#include "decompiler/flow/post_dominators.h"

namespace mordwyn::decompiler {
namespace {

// The solvers' input. Lists and masks are indexed by instruction position, with one more slot for
// the exit.
struct GeneratedFunction {
  std::vector<int> order;
  std::vector<int> nodes;  // order, then the exit
  // One past the last position; every return leads here, which gives the graph a single end.
  int exit = 0;
  flow::PcLists succ, preds;
  flow::PcMasks uses, defs, writes, opening, closing;
  // Registers written on one edge only: a for loop's variable, set on entering the body but not on
  // leaving the loop.
  flow::EdgeKillMap edgeKills;
  std::size_t branches = 0;
};

// Emits abstract instructions, each with its register masks, and refers to them by index in code_.
// Positions exist only after finish(), because an instruction may take two.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  GeneratedFunction make(int instructions) {
    while (static_cast<int>(code_.size()) < instructions) block(0, 2, 40);
    // The closing return gives labels at the very end an instruction to land on, and lets the
    // instruction before it fall through to a real one.
    emit({}, {}, {}, kindReturn);
    return finish();
  }

 private:
  enum Kind { kindPlain, kindJump, kindTest, kindReturn };
  struct Ins {
    Kind k = kindPlain;
    int target = -1;  // label
    flow::RegMask uses, defs;
    flow::RegMask opening, closing;
    // Takes two positions, like a Luau instruction followed by an AUX word, so positions have
    // gaps.
    bool aux = false;
  };

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  int label() {
    labels_.push_back(-1);
    return static_cast<int>(labels_.size()) - 1;
  }
  void place(int l) { labels_[static_cast<std::size_t>(l)] = static_cast<int>(code_.size()); }
  // Returns the index in code_, not a position. Each call also draws from the generator, so one
  // more emit changes all the code after it.
  int emit(flow::RegMask uses, flow::RegMask defs, flow::RegMask opening, Kind k = kindPlain, int target = -1) {
    Ins i;
    i.k = k;
    i.target = target;
    i.uses = uses;
    i.defs = defs;
    i.opening = opening;
    i.aux = pick(0, 5) == 0;
    code_.push_back(i);
    return static_cast<int>(code_.size()) - 1;
  }
  // The inner max keeps the range valid when there are no locals.
  int local(int locals) { return pick(0, std::max(0, locals - 1)); }

  // A statement: a few temporaries computed from locals, stored to a local.
  void statement(int locals) {
    const int temp = locals + pick(0, 3);
    emit(flow::maskBit(local(locals)), flow::maskBit(temp), {});
    // Half of the statements also write temp + 1, which the store below does not read.
    if (pick(0, 1) == 0) emit(flow::maskBits({temp, local(locals)}), flow::maskBit(temp + 1), {});
    emit(flow::maskBit(temp), flow::maskBit(local(locals)), {});
  }

  // A block at `depth` with `locals` live locals; at most `length` items.
  void block(int depth, int locals, int length) {
    const int items = pick(1, length);
    int declared = locals;
    bool captured = false;
    for (int n = 0; n < items; ++n) {
      // Depth 6 makes plain statements only, which ends the recursion.
      const int roll = depth >= 6 ? 0 : pick(0, 19);
      if (roll <= 9) {
        statement(declared);
      } else if (roll <= 13) {  // if / else
        ++branches_;
        const int elseL = label(), endL = label();
        emit(flow::maskBit(local(declared)), {}, {}, kindTest, elseL);
        block(depth + 1, declared, 6);
        const bool hasElse = pick(0, 1) == 0;
        if (hasElse) emit({}, {}, {}, kindJump, endL);
        place(elseL);
        if (hasElse) block(depth + 1, declared, 6);
        place(endL);
      } else if (roll <= 15) {  // while loop
        ++branches_;
        const int headL = label(), exitL = label();
        place(headL);
        // Both picks may give the same local, and then the mask holds a single bit.
        emit(flow::maskBits({local(declared), local(declared)}), {}, {}, kindTest, exitL);
        block(depth + 1, declared, 6);
        emit({}, {}, {}, kindJump, headL);
        place(exitL);
      } else if (roll <= 17) {  // numeric for loop: base, limit, step, variable
        ++branches_;
        const int base = declared, bodyL = label(), exitL = label();
        emit({}, flow::maskSpan(base, 3), {});
        const int prep = emit(flow::maskSpan(base, 3), {}, {}, kindTest, exitL);
        place(bodyL);
        // The same place as bodyL, kept as an index for loopKills_. The emit that follows makes
        // sure an instruction stands there.
        const int bodyStart = static_cast<int>(code_.size());
        emit(flow::maskBit(base + 3), flow::maskBit(base + 4), {});
        block(depth + 1, base + 4, 5);
        const int latch = emit(flow::maskSpan(base, 3), {}, {}, kindTest, bodyL);
        // The loop variable, base + 3, is written on both edges into the body, from the prep and
        // from the latch. No instruction carries it in its defs.
        loopKills_.push_back({prep, bodyStart, base + 3});
        loopKills_.push_back({latch, bodyStart, base + 3});
        place(exitL);
      } else if (roll == 18 && depth > 0) {  // early return of a local
        ++branches_;
        const int skipL = label();
        emit(flow::maskBit(local(declared)), {}, {}, kindTest, skipL);
        emit(flow::maskBit(local(declared)), {}, {}, kindReturn);
        place(skipL);
      } else {  // a new local holding a closure that captures another by reference
        // Picked before `declared` grows, so the captured register is never the closure's own. At
        // depth 0 a roll of 18 ends up here too.
        const int by = local(declared);
        emit({}, flow::maskBit(declared), flow::maskBit(by));
        ++declared;
        captured = true;
      }
    }
    if (captured) {
      // An instruction that reads and writes nothing and only carries the closing mask, which
      // emit() has no parameter for. The mask starts from the count on entry, as this block's own
      // locals do.
      const int i = emit({}, {}, {});
      code_[static_cast<std::size_t>(i)].closing = flow::maskAbove(locals, 64);
    }
  }

  // Works in two passes, since a forward jump needs the position of an instruction that comes
  // later: first all positions, then successors and masks, from which predecessors and loop writes
  // follow.
  GeneratedFunction finish() {
    GeneratedFunction f;
    f.branches = branches_;
    std::vector<int> pos(code_.size() + 1);
    int pc = 0;
    for (std::size_t i = 0; i < code_.size(); ++i) {
      pos[i] = pc;
      // Three instructions of which the second has an aux word get positions 0, 1 and 3, and the
      // exit is 4.
      pc += code_[i].aux ? 2 : 1;
    }
    pos[code_.size()] = pc;
    f.exit = pc;
    const auto dense = static_cast<std::size_t>(pc) + 1;
    f.succ = flow::PcLists(dense);
    f.uses = f.defs = f.writes = f.opening = f.closing = flow::PcMasks(dense);
    // From label to instruction index to position.
    auto at = [&](int l) { return pos[static_cast<std::size_t>(labels_[static_cast<std::size_t>(l)])]; };
    for (std::size_t i = 0; i < code_.size(); ++i) {
      const Ins& c = code_[i];
      const int p = pos[i];
      f.order.push_back(p);
      switch (c.k) {
        case kindPlain: f.succ.set(p, {pos[i + 1]}); break;
        case kindJump: f.succ.set(p, {at(c.target)}); break;
        case kindTest: f.succ.set(p, {pos[i + 1], at(c.target)}); break;
        case kindReturn: f.succ.set(p, {f.exit}); break;
      }
      if (!c.uses.isZero()) f.uses.set(p, c.uses);
      if (!c.defs.isZero()) {
        f.defs.set(p, c.defs);
        // `writes` starts equal to `defs` and gains the loop variables below. Liveness takes
        // `defs` with the edge kills, while def-use takes `writes` alone.
        f.writes.set(p, c.defs);
      }
      if (!c.opening.isZero()) f.opening.set(p, c.opening);
      if (!c.closing.isZero()) f.closing.set(p, c.closing);
    }
    // Touched but left empty: the exit has no successors.
    f.succ.slot(f.exit);
    f.nodes = f.order;
    f.nodes.push_back(f.exit);
    f.preds = flow::PcLists(dense);
    // Every node's slot is touched first, including those that may get no predecessor, such as the
    // entry.
    for (int n : f.nodes) f.preds.slot(n);
    for (int n : f.nodes)
      for (int s : f.succ.get(n)) f.preds.slot(s).push_back(n);
    for (const auto& k : loopKills_) {
      const int from = pos[static_cast<std::size_t>(k.from)], to = pos[static_cast<std::size_t>(k.to)];
      f.edgeKills[flow::EdgeKey{from, to}] = flow::maskBit(k.reg);
      // Def-use gets no edge information, so the write counts at the prep or latch the edge leaves
      // from.
      f.writes.slot(from).add(k.reg);
    }
    return f;
  }

  struct LoopKill {
    // `from` and `to` are indices in code_, turned into positions by finish().
    int from, to, reg;
  };
  std::mt19937 rng_;
  std::vector<Ins> code_;
  std::vector<int> labels_;
  std::vector<LoopKill> loopKills_;
  std::size_t branches_ = 0;
};

const GeneratedFunction& function(int instructions) {
  // One function per size, shared by all the benchmarks here. A new size can move the elements, so
  // a returned reference is good only until then.
  static std::vector<std::pair<int, GeneratedFunction>> made;
  for (const auto& m : made)
    if (m.first == instructions) return m.second;
  made.emplace_back(instructions, Generator(1215).make(instructions));
  return made.back().second;
}

// What four bit sets per block over every definition site would take: the
// blocks counted by their leaders (the entry, positions with other than one
// predecessor, and the successors of positions with other than one successor).
double denseBitsetMegabytes(const GeneratedFunction& f) {
  std::size_t sites = 2;  // the parameters
  for (int pc : f.order) sites += static_cast<std::size_t>(f.writes.get(pc).count());
  std::vector<int> inDegree(static_cast<std::size_t>(f.exit) + 1, 0);
  std::vector<std::uint8_t> leader(static_cast<std::size_t>(f.exit) + 1, 0);
  leader[0] = 1;
  for (int pc : f.order)
    for (int s : f.succ.get(pc)) {
      ++inDegree[static_cast<std::size_t>(s)];
      if (f.succ.get(pc).size() != 1) leader[static_cast<std::size_t>(s)] = 1;
    }
  std::size_t blocks = 0;
  // Adds 1 for each position that starts a block. The exit is not in `order` and so is not
  // counted.
  for (int pc : f.order) blocks += leader[static_cast<std::size_t>(pc)] != 0 || inDegree[static_cast<std::size_t>(pc)] != 1;
  // Each set is rounded up to whole 64-bit words: 130 sites take 3 words, or 24 bytes, so 1,000
  // blocks with four sets each take 96,000 bytes.
  return 4.0 * static_cast<double>(blocks) * static_cast<double>((sites + 63) / 64 * 8) / (1024.0 * 1024.0);
}

void report(benchmark::State& state, const GeneratedFunction& f) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["instructions"] = static_cast<double>(f.order.size());
  state.counters["branches"] = static_cast<double>(f.branches);
  state.counters["peak_rss_mb"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The generated function alone: the peak resident size of a process that
// runs only this is the baseline the solvers add to.
void BM_InputsOnly(benchmark::State& state) {
  const auto& f = function(static_cast<int>(state.range(0)));
  // The loop does next to no work, so the counters matter here, not the time.
  for (auto _ : state) benchmark::DoNotOptimize(f.order.data());
  report(state, f);
  state.counters["dense_def_use_bitsets_mb"] = denseBitsetMegabytes(f);
}

void BM_Liveness(benchmark::State& state) {
  const auto& f = function(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(flow::liveness(f.nodes, f.succ, f.preds, f.uses, f.defs, f.edgeKills));
  report(state, f);
}

void BM_Exposure(benchmark::State& state) {
  const auto& f = function(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(flow::exposure(f.nodes, f.succ, f.preds, f.opening, f.closing, 0));
  report(state, f);
}

void BM_PostDominators(benchmark::State& state) {
  const auto& f = function(static_cast<int>(state.range(0)));
  // Predecessors were built with the function, so their cost is not in this time.
  for (auto _ : state) benchmark::DoNotOptimize(flow::postdominatorsWithPreds(f.nodes, f.succ, f.preds, f.exit));
  report(state, f);
}

void BM_DefUse(benchmark::State& state) {
  const auto& f = function(static_cast<int>(state.range(0)));
  // Runs over `order`, without the exit. The 2 agrees with the two locals make() starts from,
  // counted as parameters in denseBitsetMegabytes.
  for (auto _ : state) benchmark::DoNotOptimize(flow::computeDefUse(f.order, f.succ, f.uses, f.writes, 2, 0, flow::kDefUseKeep));
  report(state, f);
}

void BM_AllSolvers(benchmark::State& state) {
  const auto& f = function(static_cast<int>(state.range(0)));
  // Each result is destroyed before the next solver starts, so the peak does not come from holding
  // all four at once.
  for (auto _ : state) {
    benchmark::DoNotOptimize(flow::liveness(f.nodes, f.succ, f.preds, f.uses, f.defs, f.edgeKills));
    benchmark::DoNotOptimize(flow::exposure(f.nodes, f.succ, f.preds, f.opening, f.closing, 0));
    benchmark::DoNotOptimize(flow::postdominatorsWithPreds(f.nodes, f.succ, f.preds, f.exit));
    benchmark::DoNotOptimize(flow::computeDefUse(f.order, f.succ, f.uses, f.writes, 2, 0, flow::kDefUseKeep));
  }
  report(state, f);
}

// The tenfold step between the two sizes shows whether a solver's time grows faster than the
// function.
BENCHMARK(BM_InputsOnly)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Liveness)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Exposure)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostDominators)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefUse)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllSolvers)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mordwyn::decompiler

// The fact cache: on-demand computation, and precomputation on parallel
// workers with its thread rules.
#include "decompiler/flow/fact_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/parse_bytecode.h"
#include "facts_code.h"
#include "facts_dump.h"
#include "support/test_data.h"

namespace mordwyn::decompiler::flow {
namespace {

using testing::abc;
using testing::ad;

// `count` small prototypes, each a little different; `orphan` (when given)
// holds a CAPTURE that no closure claims.
bytecode::Bytecode family(int count, int orphan = -1) {
  std::vector<bytecode::Proto> protos;
  for (int i = 0; i < count; ++i) {
    // The index goes into LOADN's D, so the dumps of two prototypes differ and facts stored under
    // the wrong key would show. The JUMPIF at word 1 with D 1 goes to 1 + 1 + 1 = 3, the RETURN,
    // which gives each prototype a branch.
    std::vector<std::uint32_t> code{ad(bytecode::op::LOADN, 0, i), ad(bytecode::op::JUMPIF, 0, 1), abc(bytecode::op::MOVE, 1, 0),
                                    abc(bytecode::op::RETURN, 1, 2)};
    // With nothing before it, the CAPTURE cannot belong to a closure. Jump offsets are relative,
    // so moving the other words up by one leaves their targets right, and the CAPTURE is the only
    // fault.
    if (i == orphan) code.insert(code.begin(), abc(bytecode::op::CAPTURE, 0, 0));
    protos.push_back(testing::proto(std::move(code), 4));
  }
  return testing::bytecodeOf(std::move(protos));
}

// A hit must give back the stored object, while a failure must be reported again on every request
// and leave no entry.
TEST(FactCache, ComputesOnceAndCachesOnlySuccesses) {
  const bytecode::Bytecode bc = family(3, 1);
  const auto source = testing::sourceOf(bc);
  FactMap cache;
  auto a = getFacts(source, cache, 0);
  ASSERT_TRUE(a.ok());
  auto b = getFacts(source, cache, 0);
  ASSERT_TRUE(b.ok());
  // Compares addresses, not contents: facts computed a second time would be equal but would live
  // elsewhere.
  EXPECT_EQ(a->get(), b->get());
  for (int round = 0; round < 2; ++round) {
    auto bad = getFacts(source, cache, 1);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "Orphan CAPTURE instruction");
  }
  // Prototype 0 is the one entry after two good and two failing requests.
  EXPECT_EQ(cache.size(), 1u);
}

// Each row leaves one condition for starting workers unmet while the others hold: enough
// prototypes, more than one processor, and a caller that is not itself a parallel worker.
TEST(FactCache, ThreadRules) {
  struct Case {
    const char* name;
    int protos;
    unsigned processors;
    bool onParallelWorker;
    unsigned workers;
  };
  const Case cases[] = {
      {"15 prototypes start nothing", 15, 64, false, 0},
      {"16 prototypes on one processor start nothing", 16, 1, false, 0},
      {"a request on a parallel decompile worker starts nothing", 16, 8, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bytecode::Bytecode bc = family(c.protos);
    FactMap cache;
    const PrecomputeReport r = precomputeFacts(testing::sourceOf(bc), cache, {c.processors, c.onParallelWorker});
    EXPECT_EQ(r.workers, c.workers);
    EXPECT_EQ(r.stored, 0);
    EXPECT_TRUE(cache.empty());
    // Facts then come on demand.
    EXPECT_TRUE(getFacts(testing::sourceOf(bc), cache, c.protos - 1).ok());
  }
}

// The worker count is the smaller of processors and prototypes: 64 processors and 20 prototypes
// give 20 workers, 4 processors and 100 prototypes give 4.
TEST(FactCacheConcurrency, WorkerCountsAndResults) {
  struct Case {
    int protos;
    unsigned processors;
    unsigned workers;
  };
  const Case cases[] = {{16, 2, 2}, {20, 64, 20}, {100, 4, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.protos) + " prototypes, " + std::to_string(c.processors) + " processors");
    const bytecode::Bytecode bc = family(c.protos);
    FactMap cache;
    const PrecomputeReport r = precomputeFacts(testing::sourceOf(bc), cache, {c.processors, false});
    EXPECT_EQ(r.workers, c.workers);
    EXPECT_EQ(r.stored, c.protos);
    // Together with the lookup of every index below, the size shows that the keys are exactly 0 to
    // protos - 1.
    ASSERT_EQ(cache.size(), static_cast<std::size_t>(c.protos));
    for (int i = 0; i < c.protos; ++i) {
      // Computed afresh on this thread without the cache, as the reference for what the workers
      // stored.
      auto serial = computeFacts(testing::sourceOf(bc), i);
      ASSERT_TRUE(serial.ok());
      EXPECT_EQ(testing::dumpFacts(*cache.at(i)), testing::dumpFacts(*serial)) << "prototype " << i;
    }
  }
}

// One failure among 20 prototypes must not stop the others, and the precomputation itself reports
// nothing about it beyond the lower count.
TEST(FactCacheConcurrency, AFailingPrototypeIsLeftToBeComputedOnDemand) {
  const bytecode::Bytecode bc = family(20, 7);
  const auto source = testing::sourceOf(bc);
  FactMap cache;
  const PrecomputeReport r = precomputeFacts(source, cache, {4, false});
  EXPECT_EQ(r.workers, 4u);
  EXPECT_EQ(r.stored, 19);
  EXPECT_EQ(cache.count(7), 0u);
  // The error first appears when prototype 7 is asked for, and the second round shows that it was
  // not cached then either.
  for (int round = 0; round < 2; ++round) {
    auto bad = getFacts(source, cache, 7);
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().isDecompile());
    EXPECT_EQ(bad.error().message, "Orphan CAPTURE instruction");
  }
}

TEST(FactCacheConcurrency, AFaultOnAWorkerReachesTheRequestOnlyOnDemand) {
  // Prototype 3's decoding in the program holds a JUMPX beyond the
  // prototype's code words, an impossible state that faults wherever it is
  // computed.
  const bytecode::Bytecode bc = family(18);
  bytecode::Bytecode bogus = bc;
  // The JUMPX at word 5 targets 5 - 6 + 1 = 0, which lies inside these six words, so the program
  // decodes completely. The same prototype in `bc` has only four words, and that mismatch is what
  // faults.
  bogus.protos[3].code = {abc(bytecode::op::NOP, 0), abc(bytecode::op::NOP, 0), abc(bytecode::op::NOP, 0),
                          abc(bytecode::op::NOP, 0), abc(bytecode::op::NOP, 0), testing::jumpx(-6)};
  const bytecode::DecodedProgram program(bogus, false);
  ASSERT_TRUE(program.complete());
  // Pairs the intact bytecode with the program decoded from the altered one.
  const FactSource source{bc, false, &program, nullptr};
  FactMap cache;
  const PrecomputeReport r = precomputeFacts(source, cache, {3, false});
  EXPECT_EQ(r.workers, 3u);
  // The other 17 are stored, and precomputeFacts returns normally although a worker met the fault.
  EXPECT_EQ(r.stored, 17);
  EXPECT_EQ(cache.count(3), 0u);
  // Unlike an orphan CAPTURE, which comes back as an error result, the impossible state is thrown
  // to the caller.
  EXPECT_THROW((void)getFacts(source, cache, 3), InternalFault);
}

TEST(FactCacheConcurrency, ParallelFactsOfFixturesEqualSerialOnes) {
  // Every fixture large enough to be precomputed.
  std::vector<std::filesystem::path> files = testing::dataFiles("luau/bytecode", ".luauc");
  for (const auto& f : testing::dataFiles("luau/versions", ".luauc")) files.push_back(f);
  int precomputed = 0;
  for (const auto& path : files) {
    const auto bytes = testing::readFile(path);
    auto parsed = bytecode::parseBytecode(std::span<const std::uint8_t>(bytes));
    ASSERT_TRUE(parsed.ok()) << path;
    const int count = static_cast<int>(parsed->protos.size());
    if (count < precomputeMinPrototypes) continue;
    SCOPED_TRACE(path.filename().string());
    ++precomputed;
    const auto source = testing::sourceOf(*parsed);
    FactMap parallel;
    // With four processors and at least precomputeMinPrototypes prototypes, the processors set the
    // worker count.
    const PrecomputeReport r = precomputeFacts(source, parallel, {4, false});
    EXPECT_EQ(r.workers, 4u);
    EXPECT_EQ(r.stored, count);
    for (int i = 0; i < count; ++i) {
      auto serial = computeFacts(source, i);
      ASSERT_TRUE(serial.ok()) << serial.error().message;
      // Stops here when an entry is absent, before `at` below would throw.
      ASSERT_EQ(parallel.count(i), 1u);
      EXPECT_EQ(testing::dumpFacts(*parallel.at(i)), testing::dumpFacts(*serial)) << "function " << i;
    }
  }
  // Keeps the test from passing without checking anything, as it would if the data folders were
  // empty or their files too small.
  EXPECT_GT(precomputed, 40);
}

}  // namespace
}  // namespace mordwyn::decompiler::flow

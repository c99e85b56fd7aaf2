// The request's cache of flow facts, filled on demand or ahead of emission on
// parallel workers.
//
// The map is the emitter's `factCache`; these functions take it with what
// computing facts reads, so that the flow area needs nothing from the
// emitter. Apart from precomputeFacts, which waits for its workers before it
// touches the map, a cache is used by one thread only; its workers share the
// source, and with it the parameter-type resolver (facts.h), which they
// only call.
#pragma once

#include <memory>
#include <unordered_map>

#include "common/result.h"
#include "decompiler/flow/facts.h"

namespace mordwyn::decompiler::flow {

// Prototype index -> its facts. Only successful results are stored, and an
// entry is never removed during emission. Facts never change once made, so
// every attempt and every thread may read them without a lock.
using FactMap = std::unordered_map<int, std::shared_ptr<const Facts>>;

// The cached facts of prototype `index` (valid; callers check it), computed
// and stored on the first call. A failure stores nothing, so every later call
// computes again and fails the same way.
Result<std::shared_ptr<const Facts>> getFacts(const FactSource& source, FactMap& cache, int index);

struct PrecomputeOptions {
  // Processors the process may use at once; 0 asks the system (the calling
  // thread's affinity where it has one).
  unsigned processors = 0;
  // The request itself runs on one of the file's parallel decompile workers.
  bool onParallelWorker = false;
};

struct PrecomputeReport {
  unsigned workers = 0;  // threads started
  int stored = 0;        // facts put into the cache
};

// The minimum number of prototypes for which precomputing pays.
inline constexpr int precomputeMinPrototypes = 16;

// Computes the facts of every prototype on min(prototypes, processors)
// worker threads taking indexes from one shared counter, and stores every
// success in the cache after all workers have ended. Does nothing below 16
// prototypes, on one processor, or on a parallel decompile worker. A failure
// or fault in one prototype leaves it to be computed on demand (where a
// fault then reaches the request's own fault guard); a thread that cannot be
// started leaves its share to the workers already running, or everything to
// on-demand computation when none runs.
PrecomputeReport precomputeFacts(const FactSource& source, FactMap& cache, const PrecomputeOptions& options = {});

}  // namespace mordwyn::decompiler::flow

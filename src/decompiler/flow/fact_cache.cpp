#include "decompiler/flow/fact_cache.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/large_stack.h"
#include "common/processors.h"

namespace mordwyn::decompiler::flow {

Result<std::shared_ptr<const Facts>> getFacts(const FactSource& source, FactMap& cache, int index) {
  if (auto it = cache.find(index); it != cache.end()) return it->second;
  // Computed where the cache keeps it: a Facts is a few dozen containers.
  auto computed = std::make_shared<Facts>();
  MORDWYN_TRY(computeFactsInto(source, index, *computed));
  std::shared_ptr<const Facts> stored = std::move(computed);
  cache.insert_or_assign(index, stored);
  return stored;
}

PrecomputeReport precomputeFacts(const FactSource& source, FactMap& cache, const PrecomputeOptions& options) {
  PrecomputeReport report;
  const int count = static_cast<int>(std::min<std::size_t>(source.bytecode.protos.size(), INT32_MAX));
  unsigned processors = options.processors != 0 ? options.processors : usableProcessors();
  if (processors == 0) processors = 1;
  if (options.onParallelWorker || count < precomputeMinPrototypes || processors < 2) return report;

  // One slot per prototype, each written by the one worker that drew its
  // index and read only after every worker has been joined.
  std::vector<std::shared_ptr<const Facts>> slots(static_cast<std::size_t>(count));
  std::atomic<std::int64_t> next{0};
  const std::function<void()> work = [&]() noexcept {
    for (;;) {
      const std::int64_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      // A fault here is contained: the prototype is computed again on demand,
      // on the request's thread, under the request's fault guard.
      try {
        auto computed = std::make_shared<Facts>();
        if (computeFactsInto(source, static_cast<int>(i), *computed).ok())
          slots[static_cast<std::size_t>(i)] = std::move(computed);
      } catch (...) {
        slots[static_cast<std::size_t>(i)].reset();
      }
    }
  };

  const unsigned wanted = static_cast<unsigned>(std::min<long long>(count, processors));
  // The facts walk closures of closures: the workers get the same large
  // stack as the request's own thread. Refused threads leave their share to
  // the running workers, which drain the counter between them.
  report.workers = static_cast<unsigned>(runThreadsWithStack(wanted, work));

  for (int i = 0; i < count; ++i) {
    auto& slot = slots[static_cast<std::size_t>(i)];
    if (!slot) continue;
    cache.insert_or_assign(i, std::move(slot));
    ++report.stored;
  }
  return report;
}

}  // namespace mordwyn::decompiler::flow

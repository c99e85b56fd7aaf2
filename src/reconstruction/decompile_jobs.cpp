#include "reconstruction/decompile_jobs.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <numeric>

#include "common/large_stack.h"
#include "common/processors.h"

namespace mordwyn::reconstruction {
namespace {

// The job indexes, largest bytecode first (ties in job order): a large
// script drawn last would run alone at the end while the other workers idle.
std::vector<std::size_t> largestFirst(const std::vector<DecompileJob>& jobs) {
  std::vector<std::size_t> order(jobs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return jobs[a].bytecode.size() > jobs[b].bytecode.size(); });
  return order;
}

JobOutcomes runSerially(const std::vector<DecompileJob>& jobs, bool robloxOpcodes, const DecompileFn& decompile) {
  JobOutcomes results(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i)
    results[i].emplace(decompile(jobs[i].bytecode, robloxOpcodes, jobs[i].scriptName, false));
  return results;
}

}  // namespace

Result<JobOutcomes> runDecompileJobs(const std::vector<DecompileJob>& jobs, bool robloxOpcodes,
                                     const DecompileFn& decompile, unsigned processors) {
  if (processors == 0) processors = usableProcessors();

  if (jobs.size() < 2 || processors <= 1) {
    // One thread for all of the jobs; a fault propagates at once.
    return runOnLargeStack<JobOutcomes>(
        [&]() -> Result<JobOutcomes> { return runSerially(jobs, robloxOpcodes, decompile); });
  }

  JobOutcomes results(jobs.size());
  const std::vector<std::size_t> order = largestFirst(jobs);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> faulted{false};
  std::mutex faultLock;
  std::exception_ptr firstFault;

  const std::function<void()> worker = [&] {
    // Once a job has faulted the rebuild fails anyway; the rest are not started.
    while (!faulted.load(std::memory_order_relaxed)) {
      const std::size_t drawn = next.fetch_add(1);
      if (drawn >= order.size()) return;
      const std::size_t i = order[drawn];
      try {
        results[i].emplace(decompile(jobs[i].bytecode, robloxOpcodes, jobs[i].scriptName, true));
      } catch (...) {
        std::lock_guard guard(faultLock);
        if (!firstFault) firstFault = std::current_exception();
        faulted.store(true, std::memory_order_relaxed);
        return;
      }
    }
  };

  const std::size_t workers = std::min<std::size_t>(jobs.size(), processors);
  if (runThreadsWithStack(workers, worker) == 0)
    return threadStartError();
  if (firstFault) std::rethrow_exception(firstFault);
  return results;
}

}  // namespace mordwyn::reconstruction

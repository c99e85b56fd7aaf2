#include "reconstruction/decompile_jobs.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "common/large_stack.h"

namespace mordwyn::reconstruction {
namespace {

JobOutcomes runSerially(const std::vector<DecompileJob>& jobs, bool robloxOpcodes, const DecompileFn& decompile) {
  JobOutcomes results(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i)
    results[i].emplace(decompile(jobs[i].bytecode, robloxOpcodes, jobs[i].scriptName, false));
  return results;
}

}  // namespace

Result<JobOutcomes> runDecompileJobs(const std::vector<DecompileJob>& jobs, bool robloxOpcodes,
                                     const DecompileFn& decompile, unsigned processors) {
  if (processors == 0) processors = std::thread::hardware_concurrency();

  if (jobs.size() < 2 || processors <= 1) {
    // One thread for all of the jobs; a fault propagates at once.
    return runOnLargeStack<JobOutcomes>(
        [&]() -> Result<JobOutcomes> { return runSerially(jobs, robloxOpcodes, decompile); });
  }

  JobOutcomes results(jobs.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> faulted{false};
  std::mutex faultLock;
  std::exception_ptr firstFault;

  const std::function<void()> worker = [&] {
    // Once a job has faulted the rebuild fails anyway; the rest are not started.
    while (!faulted.load(std::memory_order_relaxed)) {
      const std::size_t i = next.fetch_add(1);
      if (i >= jobs.size()) return;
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

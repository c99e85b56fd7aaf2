#include "reconstruction/decompile_jobs.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "reconstruction/worker_threads.h"

namespace mordwyn::reconstruction {

std::vector<std::optional<Result<std::string>>> runDecompileJobs(const std::vector<DecompileJob>& jobs,
                                                                 const Options& options,
                                                                 const RebuildSeams& seams) {
  std::vector<std::optional<Result<std::string>>> results(jobs.size());
  const unsigned processors = seams.processors != 0 ? seams.processors : std::thread::hardware_concurrency();

  if (jobs.size() < 2 || processors <= 1) {
    const DecompileFn decompile = seams.decompile ? seams.decompile : defaultDecompileFnFor(options, false);
    for (std::size_t i = 0; i < jobs.size(); ++i)
      results[i].emplace(decompile(jobs[i].bytecode, options.RobloxOpcodes, jobs[i].scriptName));
    return results;
  }

  const DecompileFn decompile = seams.decompile ? seams.decompile : defaultDecompileFnFor(options, true);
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
        results[i].emplace(decompile(jobs[i].bytecode, options.RobloxOpcodes, jobs[i].scriptName));
      } catch (...) {
        std::lock_guard guard(faultLock);
        if (!firstFault) firstFault = std::current_exception();
        faulted.store(true, std::memory_order_relaxed);
        return;
      }
    }
  };

  const std::size_t workers = std::min<std::size_t>(jobs.size(), processors);
  if (runWorkerThreads(workers, worker) == 0) worker();  // no thread could be made: run them here
  if (firstFault) std::rethrow_exception(firstFault);
  return results;
}

}  // namespace mordwyn::reconstruction

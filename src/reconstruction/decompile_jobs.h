// Running the decompile jobs of one rebuild.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "reconstruction/reconstruct.h"
#include "reconstruction/rebuild_plan.h"

namespace mordwyn::reconstruction {

using JobOutcomes = std::vector<std::optional<Result<std::string>>>;

// The outcome of every job, at the job's index. With at least two jobs and
// more than one processor the jobs run on min(jobs, processors) worker
// threads, which take the jobs largest bytecode first, else one after
// another in job order on one thread; every job runs on a thread with a
// large stack (the serial jobs on the caller's own only when it has one). A
// fault (an exception) in any job is raised again on the calling thread once
// every worker has ended. Fails only when no such thread can be made.
// `processors` 0 means the processors the process may run on (its affinity
// mask).
Result<JobOutcomes> runDecompileJobs(const std::vector<DecompileJob>& jobs, bool robloxOpcodes,
                                     const DecompileFn& decompile, unsigned processors);

}  // namespace mordwyn::reconstruction

// Running the decompile jobs of one rebuild.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "reconstruction/reconstruct.h"
#include "reconstruction/rebuild_plan.h"

namespace mordwyn::reconstruction {

// The outcome of every job, at the job's index. With at least two jobs and
// more than one processor the jobs run on min(jobs, processors) worker
// threads, else one after another on the calling thread. A fault (an
// exception) in any job is raised again on the calling thread once every
// worker has ended.
std::vector<std::optional<Result<std::string>>> runDecompileJobs(const std::vector<DecompileJob>& jobs,
                                                                 const Options& options,
                                                                 const RebuildSeams& seams);

}  // namespace mordwyn::reconstruction

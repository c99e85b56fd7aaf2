#include "reconstruction/reconstruct.h"

#include <algorithm>
#include <memory>

#include "reconstruction/decompile_jobs.h"
#include "reconstruction/rebuild_plan.h"
#include "reconstruction/rebuilt_file.h"

namespace mordwyn::reconstruction {

namespace {

bool sameBytes(ByteView a, ByteView b) {
  // The sizes are compared first because std::equal reads as many bytes from b as a holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

Result<RebuiltFile> prepareRebuild(ByteView data, const Options& options, FileKind expected,
                                   const RebuildSeams& seams) {
  // The decompiler checks its options before the file is looked at.
  DecompileFn decompile;
  if (options.decompile) {
    MORDWYN_ASSIGN_OR_RETURN(decompile, decompileFnFor(seams, options));
  }
  MORDWYN_TRY(validateHeader(data));
  // Moving a RebuiltFile moves only the pointer to this state, so views of texts held inside it
  // stay valid.
  auto state = std::make_unique<RebuiltFile::State>();
  RebuiltFile::State& s = *state;
  s.fileHeader = data.first(kFileHeaderSize);
  MORDWYN_ASSIGN_OR_RETURN(RebuildInput input, readRebuildInput(data));
  // Moved into the state before planning, since the plan views the chunk bodies and is kept beside
  // them.
  s.chunks = std::move(input.chunks);
  const auto detected = static_cast<FileKind>(kindOfClasses(input.classes));
  if (expected != KindAny && expected != detected)
    return Error::generic(
        format("Input is a binary %s file, expected %s", fileKindText(detected), fileKindText(expected)));

  // Script names matter only to the decompiler.
  MORDWYN_ASSIGN_OR_RETURN(s.plan, planRebuild(s.chunks, input.classes, options.decompile));
  const RebuildPlan& plan = s.plan;

  if (options.decompile && !plan.jobs.empty()) {
    MORDWYN_ASSIGN_OR_RETURN(s.outcomes, runDecompileJobs(plan.jobs, options.robloxOpcodes, decompile, seams.processors));
  }

  // The text of every job: its decompiled source, or its bytecode unchanged.
  Stats& stats = s.statistics;
  std::vector<ByteView> jobTexts(plan.jobs.size());
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    const DecompileJob& job = plan.jobs[i];
    ++stats.fallbackCount;
    if (!options.decompile) {
      jobTexts[i] = job.bytecode;
      continue;
    }
    const Result<std::string>& outcome = s.outcomes.at(i).value();
    if (outcome.ok()) {
      jobTexts[i] = asBytes(*outcome);
      ++stats.decompiledCount;
    } else {
      jobTexts[i] = job.bytecode;
      stats.decompileFailures.push_back({job.classID, job.instanceIndex, outcome.error().message});
    }
  }

  // The new Source chunk of each class that gets one, by chunk index.
  std::vector<bool> stillRead(s.chunks.size(), false);
  for (std::size_t c = 0; c < plan.classes.size(); ++c) {
    const ClassWork& work = plan.classes[c];
    NewSource source{c, std::vector<ByteView>(work.jobIndices.size()), 0};
    bool changed = false;
    for (std::size_t i = 0; i < source.values.size(); ++i) {
      const std::int64_t job = work.jobIndices[i];
      // A job of -1 occurs only in a class with a Source, so originalSources has an entry here.
      if (job < 0) {
        source.values[i] = work.originalSources.at(i);
        continue;
      }
      source.values[i] = jobTexts.at(static_cast<std::size_t>(job));
      if (work.hasExisting && !sameBytes(source.values[i], work.originalSources.at(i))) changed = true;
    }
    // When every filled value equals the one already there, the stored Source chunk is copied as
    // it is and only the bytecode chunk is dropped. The texts can go at once, because a job
    // belongs to a single class and nothing reads them again.
    if (work.hasExisting && !changed) {
      for (const std::int64_t job : work.jobIndices)
        if (job >= 0 && static_cast<std::size_t>(job) < s.outcomes.size()) s.outcomes[static_cast<std::size_t>(job)].reset();
      continue;
    }
    MORDWYN_ASSIGN_OR_RETURN(source.bodySize, stringPropBodySize("Source", source.values));
    // The new values may view either body: the bytecode where it serves as text, the old Source
    // where a value is kept. Bodies not marked are released below, so the jobs' names must not be
    // read after that.
    stillRead[work.bytecodeIndex] = true;
    if (work.hasExisting) stillRead[work.sourceIndex] = true;
    // The new chunk takes the place of the old Source, or of the bytecode if there was none. With
    // Source at index 5 and bytecode at 6 it is written at 5 and nothing at 6; without a Source it
    // is written at 6.
    s.newSources.emplace(work.hasExisting ? work.sourceIndex : work.bytecodeIndex, std::move(source));
  }
  // The names are read and every other body has served.
  for (std::size_t index = 0; index < s.chunks.size(); ++index)
    if (!stillRead[index] && !s.chunks[index].released && !s.chunks[index].body.empty()) s.chunks[index].release();

  // The output is sized once; writeTo writes every byte into it once.
  s.size = kFileHeaderSize;
  // Must make the same choices in the same order as writeTo, which checks its byte count against
  // this total.
  for (std::size_t index = 0; index < s.chunks.size(); ++index) {
    if (auto n = s.newSources.find(index); n != s.newSources.end())
      s.size += kChunkHeaderSize + n->second.bodySize;
    else if (!plan.leftOut[index])
      s.size += s.chunks[index].raw.size();
  }
  stats.removedBytecodeProperties = plan.leftOutCount;
  s.kind = detected;
  return RebuiltFile(std::move(state));
}

Result<RebuildResult> reconstructBytesWithKind(ByteView data, const Options& options, FileKind expected,
                                               const RebuildSeams& seams) {
  MORDWYN_ASSIGN_OR_RETURN(RebuiltFile rebuilt, prepareRebuild(data, options, expected, seams));
  RebuildResult result;
  // The buffer has to be sized before writeTo, which takes a bare pointer and cannot check the
  // room behind it.
  result.file.resize(rebuilt.size());
  rebuilt.writeTo(result.file.data());
  result.kind = rebuilt.kind();
  result.statistics = std::move(rebuilt.statistics());
  return result;
}

Result<RebuildResult> reconstructBytes(ByteView data, const Options& options, const RebuildSeams& seams) {
  return reconstructBytesWithKind(data, options, KindAny, seams);
}
Result<RebuildResult> reconstructRBXM(ByteView data, const Options& options, const RebuildSeams& seams) {
  return reconstructBytesWithKind(data, options, KindRBXM, seams);
}
Result<RebuildResult> reconstructRBXL(ByteView data, const Options& options, const RebuildSeams& seams) {
  return reconstructBytesWithKind(data, options, KindRBXL, seams);
}

}  // namespace mordwyn::reconstruction

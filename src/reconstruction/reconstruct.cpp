#include "reconstruction/reconstruct.h"

#include <algorithm>
#include <unordered_map>

#include "reconstruction/decompile_jobs.h"
#include "reconstruction/rebuild_plan.h"

namespace mordwyn::reconstruction {

namespace {

bool sameBytes(ByteView a, ByteView b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

Result<RebuildResult> reconstructBytesWithKind(ByteView data, const Options& options, FileKind expected,
                                               const RebuildSeams& seams) {
  // The decompiler checks its options before the file is looked at.
  DecompileFn decompile;
  if (options.decompile) {
    MORDWYN_ASSIGN_OR_RETURN(decompile, decompileFnFor(seams, options));
  }
  MORDWYN_TRY(validateHeader(data));
  MORDWYN_ASSIGN_OR_RETURN(
      const auto chunks,
      readChunksFiltered(data, [](std::string_view name) { return name == "INST" || name == "PROP"; }));
  MORDWYN_ASSIGN_OR_RETURN(const ClassMap classes, readClasses(chunks));
  const auto detected = static_cast<FileKind>(kindOfClasses(classes));
  if (expected != KindAny && expected != detected)
    return Error::generic(
        format("Input is a binary %s file, expected %s", fileKindText(detected), fileKindText(expected)));

  // Script names matter only to the decompiler.
  MORDWYN_ASSIGN_OR_RETURN(RebuildPlan plan, planRebuild(chunks, classes, options.decompile));

  JobOutcomes outcomes;
  if (options.decompile && !plan.jobs.empty()) {
    MORDWYN_ASSIGN_OR_RETURN(outcomes, runDecompileJobs(plan.jobs, options.robloxOpcodes, decompile, seams.processors));
  }

  // The text of every job: its decompiled source, or its bytecode unchanged.
  Stats stats;
  std::vector<ByteView> jobTexts(plan.jobs.size());
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    const DecompileJob& job = plan.jobs[i];
    ++stats.fallbackCount;
    if (!options.decompile) {
      jobTexts[i] = job.bytecode;
      continue;
    }
    const Result<std::string>& outcome = outcomes.at(i).value();
    if (outcome.ok()) {
      jobTexts[i] = asBytes(*outcome);
      ++stats.decompiledCount;
    } else {
      jobTexts[i] = job.bytecode;
      stats.decompileFailures.push_back({job.classID, job.instanceIndex, outcome.error().message});
    }
  }

  // The new Source chunk of each class that gets one, by chunk index. Its
  // values are views of the jobs' texts and the existing values, written
  // straight into the output below.
  struct NewSource {
    const ClassWork* work = nullptr;
    std::vector<ByteView> values;
    std::size_t bodySize = 0;
  };
  std::unordered_map<std::size_t, NewSource> newSources;
  for (const ClassWork& work : plan.classes) {
    NewSource source{&work, std::vector<ByteView>(work.jobIndices.size()), 0};
    bool changed = false;
    for (std::size_t i = 0; i < source.values.size(); ++i) {
      const std::int64_t job = work.jobIndices[i];
      if (job < 0) {
        source.values[i] = work.originalSources.at(i);
        continue;
      }
      source.values[i] = jobTexts.at(static_cast<std::size_t>(job));
      if (work.hasExisting && !sameBytes(source.values[i], work.originalSources.at(i))) changed = true;
    }
    if (work.hasExisting && !changed) continue;
    MORDWYN_ASSIGN_OR_RETURN(source.bodySize, stringPropBodySize("Source", source.values));
    newSources.emplace(work.hasExisting ? work.sourceIndex : work.bytecodeIndex, std::move(source));
  }

  // The output is sized once and every byte is written into it once.
  std::size_t total = kFileHeaderSize;
  for (std::size_t index = 0; index < chunks.size(); ++index) {
    if (auto s = newSources.find(index); s != newSources.end())
      total += kChunkHeaderSize + s->second.bodySize;
    else if (!plan.leftOut[index])
      total += chunks[index].raw.size();
  }
  RebuildResult result;
  ByteBuffer& out = result.file;
  out.reserve(total);
  out.insert(out.end(), data.begin(), data.begin() + kFileHeaderSize);
  for (std::size_t index = 0; index < chunks.size(); ++index) {
    const Chunk& chunk = chunks[index];
    if (auto s = newSources.find(index); s != newSources.end()) {
      appendStringPropChunk(out, s->second.work->classID, "Source", s->second.values, s->second.bodySize,
                            chunk.header);
    } else if (!plan.leftOut[index]) {
      out.insert(out.end(), chunk.raw.begin(), chunk.raw.end());
    }
  }
  stats.removedBytecodeProperties = plan.leftOutCount;
  result.kind = detected;
  result.statistics = std::move(stats);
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

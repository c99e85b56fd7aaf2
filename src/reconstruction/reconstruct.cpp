#include "reconstruction/reconstruct.h"

#include <algorithm>
#include <unordered_map>

#include "reconstruction/decompile_jobs.h"
#include "reconstruction/rebuild_plan.h"
#include "decompiler/types/type_registry.h"

namespace mordwyn::reconstruction {

namespace {

bool sameBytes(ByteView a, ByteView b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

Result<RebuildResult> reconstructBytesWithKind(ByteView data, const Options& options, FileKind expected,
                                               const RebuildSeams& seams) {
  if (options.Decompile) MORDWYN_TRY(decompiler::NormalizeSmartTypes(options.SmartTypes));
  MORDWYN_TRY(ValidateHeader(data));
  MORDWYN_ASSIGN_OR_RETURN(
      const auto chunks,
      readChunksFiltered(data, [](std::string_view name) { return name == "INST" || name == "PROP"; }));
  MORDWYN_ASSIGN_OR_RETURN(const ClassMap classes, ReadClasses(chunks));
  const auto detected = static_cast<FileKind>(kindOfClasses(classes));
  if (expected != KindAny && expected != detected)
    return Error::generic(
        format("Input is a binary %s file, expected %s", fileKindText(detected), fileKindText(expected)));

  MORDWYN_ASSIGN_OR_RETURN(RebuildPlan plan, planRebuild(chunks, classes));

  std::vector<std::optional<Result<std::string>>> outcomes;
  if (options.Decompile && !plan.jobs.empty()) outcomes = runDecompileJobs(plan.jobs, options, seams);

  // The text of every job: its decompiled source, or its bytecode unchanged.
  Stats stats;
  std::vector<ByteView> jobTexts(plan.jobs.size());
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    const DecompileJob& job = plan.jobs[i];
    ++stats.FallbackCount;
    if (!options.Decompile) {
      jobTexts[i] = job.bytecode;
      continue;
    }
    const Result<std::string>& outcome = outcomes.at(i).value();
    if (outcome.ok()) {
      jobTexts[i] = asBytes(*outcome);
      ++stats.DecompiledCount;
    } else {
      jobTexts[i] = job.bytecode;
      stats.DecompileFailures.push_back({job.classID, job.instanceIndex, outcome.error().message});
    }
  }

  // New bodies by chunk index; the chunk's own header keeps its reserved word.
  std::unordered_map<std::size_t, ByteBuffer> newBodies;
  for (const ClassWork& work : plan.classes) {
    std::vector<ByteView> values(work.jobIndices.size());
    bool changed = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::int64_t job = work.jobIndices[i];
      if (job < 0) {
        values[i] = work.originalSources.at(i);
        continue;
      }
      values[i] = jobTexts.at(static_cast<std::size_t>(job));
      if (work.hasExisting && !sameBytes(values[i], work.originalSources.at(i))) changed = true;
    }
    if (work.hasExisting && !changed) continue;
    MORDWYN_ASSIGN_OR_RETURN(ByteBuffer body, BuildStringProp(work.classID, "Source", values));
    newBodies[work.hasExisting ? work.sourceIndex : work.bytecodeIndex] = std::move(body);
  }

  RebuildResult result;
  ByteBuffer& out = result.File;
  out.reserve(data.size());
  out.insert(out.end(), data.begin(), data.begin() + kFileHeaderSize);
  for (std::size_t index = 0; index < chunks.size(); ++index) {
    const Chunk& chunk = chunks[index];
    if (auto body = newBodies.find(index); body != newBodies.end()) {
      MORDWYN_ASSIGN_OR_RETURN(ByteBuffer encoded, EncodeChunk("PROP", body->second, chunk.Header));
      out.insert(out.end(), encoded.begin(), encoded.end());
    } else if (!plan.leftOut[index]) {
      out.insert(out.end(), chunk.Raw.begin(), chunk.Raw.end());
    }
  }
  stats.RemovedBytecodeProperties = plan.leftOutCount;
  result.Kind = detected;
  result.Statistics = std::move(stats);
  return result;
}

namespace {

Result<RebuiltFile> rebuildAs(ByteView data, const Options& options, FileKind expected) {
  MORDWYN_ASSIGN_OR_RETURN(RebuildResult r, reconstructBytesWithKind(data, options, expected));
  return RebuiltFile{std::move(r.File), std::move(r.Statistics)};
}

}  // namespace

Result<RebuiltFile> ReconstructBytes(ByteView data, const Options& options) {
  return rebuildAs(data, options, KindAny);
}
Result<RebuiltFile> ReconstructRBXM(ByteView data, const Options& options) {
  return rebuildAs(data, options, KindRBXM);
}
Result<RebuiltFile> ReconstructRBXL(ByteView data, const Options& options) {
  return rebuildAs(data, options, KindRBXL);
}

}  // namespace mordwyn::reconstruction

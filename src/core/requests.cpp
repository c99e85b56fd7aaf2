#include "core/requests.h"

#include "core/decompiler_seam.h"
#include "core/fault_guard.h"
#include "core/stats_json.h"
#include "decompiler/driver/decompile_entry.h"

namespace mordwyn::core {

static_assert(int{reconstruction::KindAny} == int{MORDWYN_KIND_ANY} &&
                  int{reconstruction::KindRBXM} == int{MORDWYN_KIND_RBXM} &&
                  int{reconstruction::KindRBXL} == int{MORDWYN_KIND_RBXL},
              "the file kinds must equal the public header's");

namespace {

ReconstructResponse failure(StatusCode status, std::string message) {
  ReconstructResponse r;
  r.status = status;
  r.message = std::move(message);
  return r;
}

ReconstructResponse internalFailure(std::string message) {
  return failure(StatusInternalError, std::move(message));
}

}  // namespace

KindResponse detectKind(ByteView data) {
  return guarded(
      [&] {
        if (data.empty()) return KindResponse{reconstruction::KindAny, "input data is empty"};
        auto kind = reconstruction::detectBinaryKind(data);
        if (!kind.ok()) return KindResponse{reconstruction::KindAny, kind.error().message};
        return KindResponse{*kind, {}};
      },
      [](std::string message) { return KindResponse{reconstruction::KindAny, std::move(message)}; });
}

ReconstructResponse runReconstruct(ByteView data, const RebuildOperation& operation, const Options& options) {
  return guarded(
      [&] {
        if (data.empty()) return failure(StatusBadInput, "input data is empty");
        auto rebuilt = operation(data, options);
        if (!rebuilt.ok()) return failure(StatusReconstructFailed, rebuilt.error().message);
        auto stats = marshalStats(rebuilt->statistics);
        if (!stats.ok()) return failure(StatusInternalError, stats.error().message);
        ReconstructResponse r;
        r.data = std::move(rebuilt->file);
        r.stats = std::move(stats).value();
        return r;
      },
      internalFailure);
}

ReconstructResponse reconstructBytes(ByteView data, const Options& options) {
  return runReconstruct(
      data, [](ByteView d, const Options& o) { return reconstruction::reconstructBytes(d, o, libraryRebuildSeams()); },
      options);
}
ReconstructResponse reconstructRBXM(ByteView data, const Options& options) {
  return runReconstruct(
      data, [](ByteView d, const Options& o) { return reconstruction::reconstructRBXM(d, o, libraryRebuildSeams()); },
      options);
}
ReconstructResponse reconstructRBXL(ByteView data, const Options& options) {
  return runReconstruct(
      data, [](ByteView d, const Options& o) { return reconstruction::reconstructRBXL(d, o, libraryRebuildSeams()); },
      options);
}

ReconstructResponse reconstructFile(const std::string& inputPath, const std::string& outputPath,
                                    const Options& options) {
  return guarded(
      [&] {
        if (inputPath.empty() || outputPath.empty())
          return failure(StatusBadInput, "inputPath and outputPath must be non-empty");
        auto stats = reconstruction::reconstruct(inputPath, outputPath, options, libraryRebuildSeams());
        if (!stats.ok()) return failure(StatusReconstructFailed, stats.error().message);
        auto json = marshalStats(*stats);
        if (!json.ok()) return failure(StatusInternalError, json.error().message);
        ReconstructResponse r;
        r.stats = std::move(json).value();
        return r;
      },
      internalFailure);
}

void clearCache() { decompiler::driver::clearCache(); }

}  // namespace mordwyn::core

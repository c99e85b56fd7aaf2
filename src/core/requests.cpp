/*
 * Carries rebuild and kind-detection requests to response structs. runReconstruct checks the
 * input, runs the operation it was given, marshals the statistics and has the output written into
 * a C-allocated buffer, while reconstructFile works from paths and returns statistics only. Their
 * work runs inside guarded, so an exception ends as a message in the response. The in-memory entry
 * points differ only in the file kind they expect.
 */
#include "core/requests.h"

#include "core/decompiler_seam.h"
#include "core/fault_guard.h"
#include "core/stats_json.h"
#include "decompiler/driver/decompile_entry.h"
#include "decompiler/driver/result_cache.h"

namespace mordwyn::core {

// Both sides state these numbers separately, so changing one alone stops the build.
static_assert(int{reconstruction::KindAny} == int{MORDWYN_KIND_ANY} &&
                  int{reconstruction::KindRBXM} == int{MORDWYN_KIND_RBXM} &&
                  int{reconstruction::KindRBXL} == int{MORDWYN_KIND_RBXL},
              "the file kinds must equal the public header's");

static_assert(decompiler::driver::DecompileResultCache::kCapacity == MORDWYN_CACHE_MAX_ENTRIES &&
                  decompiler::driver::DecompileResultCache::kMaxBytes == MORDWYN_CACHE_MAX_BYTES,
              "the result cache's bounds must be the public header's");

namespace {

// Leaves data, dataSize and stats at their defaults; only the status and message are filled in.
ReconstructResponse failure(StatusCode status, std::string message) {
  ReconstructResponse r;
  r.status = status;
  r.message = std::move(message);
  return r;
}

ReconstructResponse internalFailure(std::string message) {
  return failure(StatusInternalError, std::move(message));
}

// Exactly `size` bytes, or one zeroed byte for none, so that a successful
// result never hands out a null pointer; null when the allocator fails.
CBuffer allocOutputBytes(std::size_t size) {
  // malloc(0) may return null, which runReconstruct would take for exhausted memory. Empty output
  // therefore gets one byte, while dataSize stays 0.
  void* p = size == 0 ? std::calloc(1, 1) : std::malloc(size);
  return CBuffer(static_cast<std::uint8_t*>(p));
}

}  // namespace

KindResponse detectKind(ByteView data) {
  return guarded(
      [&] {
        // KindAny accompanies every failure here, and success leaves the message empty.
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
        // Marshalled before the buffer is allocated, so a failure here costs no output memory.
        auto stats = marshalStats(rebuilt->statistics());
        if (!stats.ok()) return failure(StatusInternalError, stats.error().message);
        ReconstructResponse r;
        r.dataSize = rebuilt->size();
        r.data = allocOutputBytes(r.dataSize);
        // malloc reports failure by null and does not throw, so guarded would not catch this case.
        if (r.data == nullptr) return failure(StatusInternalError, "out of memory allocating output buffer");
        // writeTo receives no length, so the buffer must already have the size that size() gave.
        rebuilt->writeTo(r.data.get());
        r.stats = std::move(stats).value();
        return r;
      },
      internalFailure);
}

namespace {

ReconstructResponse rebuildExpecting(ByteView data, const Options& options, FileKind expected) {
  // The expected kind is bound into the operation by value, which keeps runReconstruct independent
  // of file kinds.
  return runReconstruct(
      data,
      [expected](ByteView d, const Options& o) {
        return reconstruction::prepareRebuild(d, o, expected, libraryRebuildSeams());
      },
      options);
}

}  // namespace

ReconstructResponse reconstructBytes(ByteView data, const Options& options) {
  return rebuildExpecting(data, options, reconstruction::KindAny);
}
ReconstructResponse reconstructRBXM(ByteView data, const Options& options) {
  return rebuildExpecting(data, options, reconstruction::KindRBXM);
}
ReconstructResponse reconstructRBXL(ByteView data, const Options& options) {
  return rebuildExpecting(data, options, reconstruction::KindRBXL);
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
        // The rebuild has already succeeded at this point, so this internal error concerns only
        // its statistics.
        if (!json.ok()) return failure(StatusInternalError, json.error().message);
        ReconstructResponse r;
        r.stats = std::move(json).value();
        return r;
      },
      internalFailure);
}

void clearCache() { decompiler::driver::clearCache(); }

}  // namespace mordwyn::core

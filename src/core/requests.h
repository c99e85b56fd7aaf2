// The requests behind the exported functions. Each runs under the fault
// guard: no exception leaves them, an internal fault anywhere in the work
// (worker threads included) becomes StatusInternalError "internal error: ...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "core/status.h"
#include "reconstruction/reconstruct.h"

namespace mordwyn::core {

using reconstruction::ByteBuffer;
using reconstruction::ByteView;
using reconstruction::FileKind;
using reconstruction::Options;

struct KindResponse {
  FileKind kind = reconstruction::KindAny;
  std::string message;  // empty when a kind was found
};

// Memory from the C allocator, which the exports hand to the host as it is
// (the host releases it with mordwyn_free).
struct FreeWithC {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using CBuffer = std::unique_ptr<std::uint8_t[], FreeWithC>;

struct ReconstructResponse {
  // The rebuilt file, written straight into the host's buffer: exactly its
  // bytes, or one zeroed byte for an empty file; null on failure.
  CBuffer data;
  std::size_t dataSize = 0;
  std::string stats;  // statistics JSON; empty on failure
  StatusCode status = StatusOK;
  std::string message;  // empty on success
};

KindResponse detectKind(ByteView data);

ReconstructResponse reconstructBytes(ByteView data, const Options& options);
ReconstructResponse reconstructRBXM(ByteView data, const Options& options);
ReconstructResponse reconstructRBXL(ByteView data, const Options& options);

// The rebuilt file goes only to `outputPath`; `data` of the response stays null.
ReconstructResponse reconstructFile(const std::string& inputPath, const std::string& outputPath,
                                    const Options& options);

// The shared body of the three buffer requests, for any rebuild operation.
using RebuildOperation =
    std::function<Result<reconstruction::RebuiltFile>(ByteView data, const Options& options)>;
ReconstructResponse runReconstruct(ByteView data, const RebuildOperation& operation, const Options& options);

// Empties the decompile result cache.
void clearCache();

}  // namespace mordwyn::core

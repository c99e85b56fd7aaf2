// The requests behind the exported functions. Each runs under the fault
// guard: no exception leaves them, an internal fault anywhere in the work
// (worker threads included) becomes StatusInternalError "internal error: ...".
#pragma once

#include <functional>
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

struct ReconstructResponse {
  ByteBuffer data;    // the rebuilt file; empty on failure
  std::string stats;  // statistics JSON; empty on failure
  StatusCode status = StatusOK;
  std::string message;  // empty on success
};

KindResponse detectKind(ByteView data);

ReconstructResponse reconstructBytes(ByteView data, const Options& options);
ReconstructResponse reconstructRBXM(ByteView data, const Options& options);
ReconstructResponse reconstructRBXL(ByteView data, const Options& options);

// The rebuilt file goes only to `outputPath`; `data` of the response stays empty.
ReconstructResponse reconstructFile(const std::string& inputPath, const std::string& outputPath,
                                    const Options& options);

// The shared body of the three buffer requests, for any rebuild operation.
using RebuildOperation =
    std::function<Result<reconstruction::RebuildResult>(ByteView data, const Options& options)>;
ReconstructResponse runReconstruct(ByteView data, const RebuildOperation& operation, const Options& options);

// Empties the decompile result cache.
void clearCache();

}  // namespace mordwyn::core

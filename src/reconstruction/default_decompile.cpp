#include "reconstruction/reconstruct.h"

namespace mordwyn::reconstruction {

// The decompiler is not part of the library yet: every script keeps its
// bytecode as its source and is reported as failed.
DecompileFn defaultDecompileFnFor(const Options& options, bool parallel) {
  (void)options;
  (void)parallel;
  return [](ByteView, bool, const std::string&) -> Result<std::string> {
    return Error::decompile("Decompiler not available");
  };
}

}  // namespace mordwyn::reconstruction

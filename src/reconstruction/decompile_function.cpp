#include "reconstruction/reconstruct.h"

namespace mordwyn::reconstruction {

DecompileFn decompileFnFor(const RebuildSeams& seams, const Options& options, bool parallel) {
  if (seams.decompile) return seams.decompile;
  if (seams.decompiler.functionFor) return seams.decompiler.functionFor(options, parallel);
  return [](ByteView, bool, const std::string&) -> Result<std::string> {
    return Error::decompile("Decompiler not available");
  };
}

}  // namespace mordwyn::reconstruction

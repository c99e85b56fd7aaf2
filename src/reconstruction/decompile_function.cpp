#include "reconstruction/reconstruct.h"

namespace mordwyn::reconstruction {

Result<DecompileFn> decompileFnFor(const RebuildSeams& seams, const Options& options) {
  if (seams.decompiler) return seams.decompiler(options);
  return DecompileFn([](ByteView, bool, std::string_view, bool) -> Result<std::string> {
    return Error::decompile("Decompiler not available");
  });
}

}  // namespace mordwyn::reconstruction

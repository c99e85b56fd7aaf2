#include "core/decompiler_seam.h"

#include "decompiler/emit/decompile_entry.h"
#include "decompiler/types/type_registry.h"

namespace mordwyn::core {

reconstruction::DecompilerSeam libraryDecompiler() {
  reconstruction::DecompilerSeam seam;
  seam.checkSmartTypes = [](const std::string& smartTypes) -> Status {
    auto normalized = decompiler::NormalizeSmartTypes(smartTypes);
    if (!normalized.ok()) return normalized.takeError();
    return Status::success();
  };
  seam.functionFor = [](const reconstruction::Options& options, bool parallel) -> reconstruction::DecompileFn {
    return [smartTypes = options.SmartTypes, exact = options.ExactBytecode, parallel](
               reconstruction::ByteView bytecode, bool roblox, const std::string& scriptName) {
      return decompiler::DecompileWithOptions(bytecode, roblox, scriptName, smartTypes, exact, parallel);
    };
  };
  return seam;
}

reconstruction::RebuildSeams libraryRebuildSeams() {
  reconstruction::RebuildSeams seams;
  seams.decompiler = libraryDecompiler();
  return seams;
}

}  // namespace mordwyn::core

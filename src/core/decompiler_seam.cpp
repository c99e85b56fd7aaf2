#include "core/decompiler_seam.h"

#include "decompiler/emit/decompile_entry.h"
#include "decompiler/request/decompile_request.h"

namespace mordwyn::core {

reconstruction::DecompilerSeam libraryDecompiler() {
  reconstruction::DecompilerSeam seam;
  seam.checkSmartTypes = [](const std::string& smartTypes) -> Status {
    auto types = decompiler::ResolveTypeSystem(smartTypes);
    if (!types.ok()) return types.takeError();
    return Status::success();
  };
  seam.functionFor = [](const reconstruction::Options& options, bool parallel) -> reconstruction::DecompileFn {
    // The options every script of the rebuild shares, checked once; each job
    // only adds its bytecode, encoding and name.
    decompiler::DecompileOptions shared;
    shared.typeSystem = options.SmartTypes;
    shared.exact = options.ExactBytecode;
    shared.parallel = parallel;
    Result<decompiler::DecompileRequest> rebuild = decompiler::MakeDecompileRequest({}, shared);
    return [rebuild = std::move(rebuild)](reconstruction::ByteView bytecode, bool roblox,
                                          const std::string& scriptName) -> Result<std::string> {
      if (!rebuild.ok()) return rebuild.error();
      return decompiler::DecompileWithOptions(rebuild->forScript(bytecode, decompiler::encodingOf(roblox), scriptName));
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

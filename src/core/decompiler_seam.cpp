#include "core/decompiler_seam.h"

#include "decompiler/driver/decompile_entry.h"
#include "decompiler/request/decompile_request.h"

namespace mordwyn::core {

reconstruction::DecompilerSeam libraryDecompiler() {
  return [](const reconstruction::Options& options) -> Result<reconstruction::DecompileFn> {
    // The options every script of the rebuild shares; each job only adds its
    // bytecode, encoding, name and whether it runs on a worker.
    decompiler::DecompileOptions shared;
    shared.typeSystem = options.SmartTypes;
    shared.exact = options.ExactBytecode;
    MORDWYN_ASSIGN_OR_RETURN(decompiler::DecompileRequest rebuild, decompiler::MakeDecompileRequest({}, shared));
    return reconstruction::DecompileFn(
        [rebuild = std::move(rebuild)](reconstruction::ByteView bytecode, bool roblox, const std::string& scriptName,
                                       bool onWorker) -> Result<std::string> {
          decompiler::DecompileRequest request = rebuild.forScript(bytecode, decompiler::encodingOf(roblox), scriptName);
          request.parallel = onWorker;
          return decompiler::DecompileWithOptions(request);
        });
  };
}

reconstruction::RebuildSeams libraryRebuildSeams() {
  reconstruction::RebuildSeams seams;
  seams.decompiler = libraryDecompiler();
  return seams;
}

}  // namespace mordwyn::core

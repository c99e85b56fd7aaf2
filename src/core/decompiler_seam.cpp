#include "core/decompiler_seam.h"

#include "decompiler/driver/decompile_entry.h"
#include "decompiler/request/decompile_request.h"

namespace mordwyn::core {

reconstruction::DecompilerSeam libraryDecompiler() {
  return [](const reconstruction::Options& options) -> Result<reconstruction::DecompileFn> {
    // The options every script of the rebuild shares; each job only adds its
    // bytecode, encoding, name and whether it runs on a worker.
    decompiler::request::DecompileOptions shared;
    shared.typeSystem = options.smartTypes;
    shared.exact = options.exactBytecode;
    MORDWYN_ASSIGN_OR_RETURN(decompiler::request::DecompileRequest rebuild, decompiler::request::makeDecompileRequest({}, shared));
    return reconstruction::DecompileFn(
        [rebuild = std::move(rebuild)](reconstruction::ByteView bytecode, bool roblox, std::string_view scriptName,
                                       bool onWorker) -> Result<std::string> {
          decompiler::request::DecompileRequest request = rebuild.forScript(bytecode, decompiler::request::encodingOf(roblox), scriptName);
          request.parallel = onWorker;
          return decompiler::driver::decompileWithOptions(request);
        });
  };
}

reconstruction::RebuildSeams libraryRebuildSeams() {
  reconstruction::RebuildSeams seams;
  seams.decompiler = libraryDecompiler();
  return seams;
}

}  // namespace mordwyn::core

#include "decompiler/request/decompile_request.h"

#include "decompiler/text/rhs_names.h"

namespace mordwyn::decompiler::request {

Result<TypeSystem> resolveTypeSystem(std::string_view option) {
  MORDWYN_ASSIGN_OR_RETURN(std::string name, types::normalizeSmartTypes(option));
  // A null lookup result is passed on unchanged, so test the detector itself; a name other than
  // "none" does not prove there is one.
  types::TypeDetectorRef detector = name == "none" ? nullptr : types::lookupExternalTypeDetector(name);
  return TypeSystem{std::move(name), std::move(detector)};
}

DecompileRequest DecompileRequest::forScript(std::span<const std::uint8_t> code, OpcodeEncoding scriptEncoding,
                                             std::string_view name) const {
  DecompileRequest out = *this;
  out.bytecode = code;
  out.encoding = scriptEncoding;
  out.scriptName = ScriptName(text::sanitizeScriptName(name));
  return out;
}

Result<DecompileRequest> makeDecompileRequest(std::span<const std::uint8_t> bytecode, const DecompileOptions& options) {
  MORDWYN_ASSIGN_OR_RETURN(TypeSystem types, resolveTypeSystem(options.typeSystem));
  DecompileRequest request;
  request.bytecode = bytecode;
  request.encoding = options.encoding;
  request.scriptName = ScriptName(text::sanitizeScriptName(options.scriptName));
  request.types = std::move(types);
  request.exact = options.exact;
  request.parallel = options.parallel;
  return request;
}

DecompileRequest defaultDecompileRequest(OpcodeEncoding encoding) {
  DecompileRequest request;
  request.encoding = encoding;
  if (Result<TypeSystem> types = resolveTypeSystem(""); types.ok()) request.types = std::move(*types);
  return request;
}

}  // namespace mordwyn::decompiler::request

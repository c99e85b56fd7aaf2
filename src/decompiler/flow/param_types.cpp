/*
 * Returns the prototype's declared parameter types, reading neither facts nor detector.
 */
#include "decompiler/flow/param_types.h"

namespace mordwyn::decompiler {

std::vector<std::string> resolveParamTypes(const facts&, const ExternalTypeDetector*, const Proto& proto) {
  return proto.ParamTypes;
}

}  // namespace mordwyn::decompiler

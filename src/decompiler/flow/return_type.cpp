/*
 * Reads none of its arguments and returns the same constant Any for every prototype.
 */
#include "decompiler/flow/return_type.h"

namespace mordwyn::decompiler {

InferredType inferProtoReturnType(const facts&, const ProtoSummary&, const Proto&, const ExternalTypeDetector*) {
  return InferredType{TypeKind::Any, false, {}};
}

}  // namespace mordwyn::decompiler

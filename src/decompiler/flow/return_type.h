// The type every one-value return of a prototype gives, for the return
// annotation of its function header.
#pragma once

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/flow/facts.h"
#include "decompiler/types/inferred_type.h"
#include "decompiler/types/type_detector.h"

namespace mordwyn::decompiler {

// Any (kind 10) when nothing better is known; never fails. For now no
// return flows are followed, so every prototype answers any.
InferredType inferProtoReturnType(const facts& f, const ProtoSummary& summary, const Proto& proto,
                                  const ExternalTypeDetector* detector);

}  // namespace mordwyn::decompiler

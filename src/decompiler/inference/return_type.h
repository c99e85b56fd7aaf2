// The type every one-value return of a prototype gives, for the return
// annotation of its function header.
#pragma once

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/flow/facts.h"
#include "decompiler/types/inferred_type.h"
#include "decompiler/types/type_detector.h"

namespace mordwyn::decompiler::inference {

// The join of the types the RETURNs of `proto` give, found by a forward walk
// of register types over its instructions from its parameter types. Any
// (printing no annotation) unless every RETURN gives exactly one value
// (`summary`), the frame holds 1 to 256 registers, every RETURN was reached
// and their types join into one. `detector` may be null. Never fails.
types::InferredType inferProtoReturnType(const flow::Facts& f, const flow::ProtoSummary& summary, const bytecode::Proto& proto,
                                  const types::ExternalTypeDetector* detector);

}  // namespace mordwyn::decompiler::inference

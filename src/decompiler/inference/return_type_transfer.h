// How one instruction changes the return-type walk's state: which registers
// it writes, the type each gets, and which origin records survive.
#pragma once

#include <cstdint>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/flow/facts.h"
#include "decompiler/inference/return_type_state.h"
#include "decompiler/types/inferred_type.h"
#include "decompiler/types/type_detector.h"

namespace mordwyn::decompiler::inference {

// What the rules read besides the state. The detector may be null and any
// of its operations empty.
struct ReturnTypeContext {
  const flow::Facts& f;
  const bytecode::Proto& proto;
  const types::ExternalTypeDetector* detector;
  TypeInterner& types;
  TextInterner& texts;
  const DeclaredLocalTypes& declared;
};

// The type of the constant at `index`: nil, boolean, number, vector, string,
// table or function by its kind; any for an import constant or an index
// outside the list. Never optional, never named.
types::InferredType constantInferredType(const bytecode::Proto& proto, std::int64_t index);

// Moves `state` across `ins`. `stringsAtEntry` tells whether the state at
// entry to the instruction held a string-record table (possibly empty): the
// call rule hands the detector argument texts only then.
void applyReturnTypeTransfer(const bytecode::Instruction& ins, ReturnTypeState& state, bool stringsAtEntry,
                             const ReturnTypeContext& ctx);

}  // namespace mordwyn::decompiler::inference

// How a function uses one of its parameters, read off its instructions:
// the fields read and written on it, the methods called on it, and the
// typeof and IsA guards that return at once when the parameter fails them.
#pragma once

#include <cstdint>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/flow/facts.h"
#include "decompiler/types/param_evidence.h"

namespace mordwyn::decompiler::inference {

// The evidence for parameter `paramIndex` (also the register holding it on
// entry) with the declared raw type tag `rawTag`. Without facts only the
// index and the tag's flags are filled. One pass in position order over the
// instructions, stopping as soon as nothing about the parameter is tracked.
types::ParamEvidence collectParamEvidence(const flow::Facts* f, int paramIndex, std::uint8_t rawTag, const bytecode::Proto& proto);

}  // namespace mordwyn::decompiler::inference

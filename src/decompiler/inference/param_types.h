// Parameter type annotation texts of a prototype, as the flow facts keep
// them: the declared types first, then, for undeclared parameters, the Luau
// vector type or the type system's answer from how the function uses them.
// The facts computation asks for them through paramTypeResolverFor.
#pragma once

#include <string>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/flow/facts.h"
#include "decompiler/types/param_evidence.h"
#include "decompiler/types/type_detector.h"

namespace mordwyn::decompiler::inference {

// A userdata parameter used only through vector members (X, Y, Z, Magnitude,
// Dot, ...) and enough of them to tell it from other userdata.
bool isVectorEvidence(const types::ParamEvidence& evidence);

// One text per parameter ("" where none), or an empty list. Declared types
// are never replaced. Never fails and changes nothing.
std::vector<std::string> resolveParamTypes(const flow::Facts& f, const types::ExternalTypeDetector* detector, const bytecode::Proto& proto);

// resolveParamTypes with `detector` (null for none, which still finds vector
// parameters), as the facts computation calls it. The detector must outlive
// every computation the resolver is handed to; it is only read, so fact
// workers may share the resolver.
flow::ParamTypeResolver paramTypeResolverFor(const types::ExternalTypeDetector* detector);

}  // namespace mordwyn::decompiler::inference

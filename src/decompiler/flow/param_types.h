// Parameter type annotation texts of a prototype, as the flow facts keep
// them.
#pragma once

#include <string>
#include <vector>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/flow/facts.h"
#include "decompiler/types/type_detector.h"

namespace mordwyn::decompiler {

// One text per parameter ("" where none), or an empty list. For now these
// are the prototype's declared parameter types as they are; typing
// undeclared parameters from how the function uses them is not done yet.
// Never fails and changes nothing.
std::vector<std::string> resolveParamTypes(const facts& f, const ExternalTypeDetector* detector, const Proto& proto);

}  // namespace mordwyn::decompiler

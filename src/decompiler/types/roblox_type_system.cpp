#include "decompiler/types/roblox_type_system.h"

namespace mordwyn::decompiler {

// The Roblox class knowledge behind these operations is not in the library
// yet: every operation is present and answers "nothing known", so callers
// already take the paths they will take once the knowledge fills them in.
ExternalTypeDetector NewRobloxTypeDetector() {
  ExternalTypeDetector d;
  d.Name = "roblox";
  d.DetectParamType = [](const ParamEvidence&) { return std::string(); };
  d.InferGlobalType = [](const std::string&) { return TypeAnswer{}; };
  d.InferCallReturn = [](const std::string&, const std::vector<std::string>&) { return TypeAnswer{}; };
  d.InferMethodReturn = [](const InferredType&, const std::string&, const std::vector<std::string>&) {
    return TypeAnswer{};
  };
  d.InferFieldType = [](const InferredType&, const std::string&) { return TypeAnswer{}; };
  d.IsSubtype = [](const std::string&, const std::string&) { return false; };
  return d;
}

}  // namespace mordwyn::decompiler

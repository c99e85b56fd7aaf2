#include "decompiler/types/roblox_type_system.h"

#include "decompiler/types/roblox_param_detector.h"
#include "decompiler/types/roblox_type_queries.h"

namespace mordwyn::decompiler {

ExternalTypeDetector NewRobloxTypeDetector() {
  ExternalTypeDetector d;
  d.Name = "roblox";
  d.DetectParamType = DetectRobloxParamType;
  d.InferGlobalType = InferRobloxGlobalType;
  d.InferCallReturn = InferRobloxCallReturn;
  d.InferMethodReturn = InferRobloxMethodReturn;
  d.InferFieldType = InferRobloxFieldType;
  d.IsSubtype = IsRobloxSubtype;
  return d;
}

}  // namespace mordwyn::decompiler

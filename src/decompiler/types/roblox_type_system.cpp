/*
 * Fills a detector with free functions that carry no captured state, choosing the query variants
 * that consult the process-wide API description, so callers need not pass one.
 */
#include "decompiler/types/roblox_type_system.h"

#include "decompiler/types/roblox_param_detector.h"
#include "decompiler/types/roblox_type_queries.h"

namespace mordwyn::decompiler::types {

ExternalTypeDetector newRobloxTypeDetector() {
  ExternalTypeDetector d;
  d.name = "roblox";
  d.detectParamType = detectRobloxParamType;
  d.inferGlobalType = inferRobloxGlobalType;
  d.inferCallReturn = inferRobloxCallReturn;
  d.inferMethodReturn = inferRobloxMethodReturn;
  d.inferFieldType = inferRobloxFieldType;
  d.isSubtype = isRobloxSubtype;
  return d;
}

}  // namespace mordwyn::decompiler::types

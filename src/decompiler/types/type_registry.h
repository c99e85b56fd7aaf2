// The process-wide registry of type systems and the handling of the
// type-system option. Written only while the library loads (the "roblox"
// system registers itself then); every request afterwards only reads it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "decompiler/types/type_detector.h"

namespace mordwyn::decompiler::types {

// Registered systems are shared, never copied; none is ever destroyed while
// a request may still hold it.
using TypeDetectorRef = std::shared_ptr<const ExternalTypeDetector>;

// Trimmed of Unicode white space, then lower-cased.
std::string normalizeTypeSystemName(std::string_view name);

// Ignores an empty or "none" name and an absent detector; replaces an earlier
// system of the same name.
void registerExternalTypeDetector(std::string_view name, TypeDetectorRef detector);
// Null when nothing is registered under the normalised name.
TypeDetectorRef lookupExternalTypeDetector(std::string_view name);
// "none" and every registered name, in ascending byte order.
std::vector<std::string> validSmartTypeSystems();

// The normalised option: "roblox" for an empty option, "none", or a
// registered name; anything else is an error naming the valid choices.
Result<std::string> normalizeSmartTypes(std::string_view option);
// The option's system: null (no error) for "none", else the registered one.
Result<TypeDetectorRef> resolveExternalTypeDetector(std::string_view option);

}  // namespace mordwyn::decompiler::types

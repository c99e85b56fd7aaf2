// The Roblox type system, registered under "roblox" while the library loads.
#pragma once

#include "decompiler/types/type_detector.h"

namespace mordwyn::decompiler::types {

ExternalTypeDetector newRobloxTypeDetector();

}  // namespace mordwyn::decompiler::types

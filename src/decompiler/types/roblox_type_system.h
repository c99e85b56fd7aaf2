// The Roblox type system, registered under "roblox" while the library loads.
#pragma once

#include "decompiler/types/type_detector.h"

namespace mordwyn::decompiler {

ExternalTypeDetector NewRobloxTypeDetector();

}  // namespace mordwyn::decompiler

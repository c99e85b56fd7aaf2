// The library version: the decompiler writes it into the header comment of
// every source it produces, and the C interface hands it to hosts. Its one
// source is the project version in the build files.
#pragma once

#include "mordwyn_version.h"

namespace mordwyn::decompiler::driver {

inline constexpr char Version[] = MORDWYN_VERSION_TEXT;

}  // namespace mordwyn::decompiler::driver

// Where the rebuild meets the decompiler: the type-system check and the
// decompile function every rebuild of the library uses.
#pragma once

#include "reconstruction/reconstruct.h"

namespace mordwyn::core {

// The type-system resolution as the check; as the decompile function, one
// request per script on the rebuild's shared, checked options through
// DecompileWithOptions.
reconstruction::DecompilerSeam libraryDecompiler();

// The seams of the library's own rebuilds: the decompiler above, the
// machine's processors.
reconstruction::RebuildSeams libraryRebuildSeams();

}  // namespace mordwyn::core

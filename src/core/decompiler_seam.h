// Where the rebuild meets the decompiler: the decompile function every
// rebuild of the library uses, made once per rebuild from its checked options.
#pragma once

#include "reconstruction/reconstruct.h"

namespace mordwyn::core {

// Resolves the rebuild's type system once (failing with its error) and
// gives a function that makes one request per script from those options and
// runs it through decompileWithOptions.
reconstruction::DecompilerSeam libraryDecompiler();

// The seams of the library's own rebuilds: the decompiler above, the
// machine's processors.
reconstruction::RebuildSeams libraryRebuildSeams();

}  // namespace mordwyn::core

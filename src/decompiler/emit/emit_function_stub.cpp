// Until the function driver is part of the library, emitting fails.
#include "decompiler/emit/emit_function.h"

namespace mordwyn::decompiler {

Result<Lines> EmitFunction(Emitter&, int, bool) { return Error::decompile("Function emission not available"); }

}  // namespace mordwyn::decompiler

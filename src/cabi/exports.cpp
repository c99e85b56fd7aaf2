// The exported C functions. Each one converts its arguments and hands the
// request to the core; no logic lives here.
#include "mordwyn/mordwyn.h"

extern "C" MORDWYN_API const char* mordwyn_version(void) { return "0.3.10"; }

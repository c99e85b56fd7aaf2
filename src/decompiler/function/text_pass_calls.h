// The naming of locals after the closures they hold, which the function
// text assembly runs over one function's lines. It never fails.
#pragma once

#include "decompiler/naming/rename_locals.h"

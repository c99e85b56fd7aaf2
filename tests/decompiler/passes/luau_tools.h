// Old include path, kept while branches that include it merge in.
#pragma once

#include "support/luau_tools.h"

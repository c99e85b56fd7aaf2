// Old include path, kept while branches that include it merge in.
#pragma once

#include "support/pass_text.h"

// The passes' line helpers as the naming steps use them.
#pragma once

#include <cstddef>
#include <string_view>

#include "decompiler/naming/naming_lines.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"


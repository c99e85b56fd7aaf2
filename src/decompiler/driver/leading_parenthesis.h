// Lines put in front of statement lines (a prologue, hoisted functions, box
// declarations) end in a name or a closing bracket; a first statement that
// opens with "(" would then read as a call of it.
#pragma once

#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::driver {

// Puts ";" in front of the first statement line when it starts with "(";
// marker lines before it are skipped.
void separateLeadingParenthesis(text::Lines& lines);

}  // namespace mordwyn::decompiler::driver

// Usage-based renaming of the whole script: locals, parameters and loop
// variables that still bear generated register names get names taken from
// their values, their uses, the functions they are passed to and the
// fields they are stored into.
#pragma once

#include <string_view>

#include "decompiler/text/line_document.h"

namespace mordwyn::decompiler::naming {

// Repeats the four renaming steps, at most four rounds, until a round
// changes nothing, on the script's document (whose prefix is the register
// prefix). Marker lines pass through untouched.
void refineSemanticNames(text::LineDocument& document);
// The same on lines of their own (benchmarks, tests, the fuzz target).
text::Lines withSemanticNames(text::Lines lines, std::string_view prefix);

}  // namespace mordwyn::decompiler::naming

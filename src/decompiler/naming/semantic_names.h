// Usage-based renaming of the whole script: locals, parameters and loop
// variables that still bear generated register names get names taken from
// their values, their uses, the functions they are passed to and the
// fields they are stored into.
#pragma once

#include <string_view>

#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler {

// Repeats the four renaming steps, at most four rounds, until a round
// changes nothing. Marker lines pass through untouched. Takes the lines by
// value: it renames its own copy (moved in, there is none to make).
Lines refineSemanticNames(Lines lines, std::string_view prefix);

}  // namespace mordwyn::decompiler

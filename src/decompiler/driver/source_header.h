// The header comment and directives that begin every decompiled script
// outside exact mode.
#pragma once

#include <string>
#include <string_view>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/deinline/optimize_level.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::driver {

// The version as the header shows it: trimmed; "dev" when empty; a leading
// "v" or "V" becomes "v"; a leading digit gets "v" in front; any other text
// stays as it is.
std::string displayVersion(std::string_view version);
std::string displayVersion();  // of the library's Version

// "-- Recovered by Kestrune v0.3.10; generated register names."
std::string formatHeader();

// The script text outside exact mode: the header comment, "--!native" when
// bit 0 of the main function's flags is set, the level's directive, then the
// main function's lines joined with line feeds, and one final line feed (so
// a main function without lines ends the text in an empty line).
std::string assembleSource(const bytecode::Bytecode& bytecode, deinline::OptimizeLevel level, const text::Lines& lines);

}  // namespace mordwyn::decompiler::driver

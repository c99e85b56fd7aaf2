// The source text of exact mode, where every statement keeps the source line
// the bytecode records for it.
#pragma once

#include <string>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler {

// The whole script text from the main function's lines as emitted in exact
// mode: "--!native" when bit 0 of the main function's flags is set, then
// "--!optimize 0" or "--!optimize 2" for levels 0 and 2 (none for 1 or -1),
// then the lines without their marker lines, each followed by a line feed.
// No header comment.
std::string formatExactOutput(const Bytecode& bytecode, bool roblox, int level, const Lines& lines);

}  // namespace mordwyn::decompiler

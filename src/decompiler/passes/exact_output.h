// The source text of exact mode, where every statement keeps the source line
// the bytecode records for it, so that error messages and stack traces of
// the recovered script point at the original lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/decoded_program.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::passes {

// The whole script text from the main function's lines as emitted in exact
// mode (statements preceded by exactLineTags, the last line the tag of the
// script's closing line): "--!native" when bit 0 of the main function's
// flags is set and "--!optimize 0" / "--!optimize 2" for levels 0 and 2
// (none for 1 or -1), dropped when the first statement needs their lines;
// then every statement on its tagged line, padded with empty lines or joined
// onto the line before; then padding to the closing line. No header comment.
// `program` is `bytecode` decoded.
std::string formatExactOutput(const bytecode::Bytecode& bytecode, const bytecode::DecodedProgram& program, int level, const text::Lines& lines);

// Lays the lines out from line number `first`: each tag is aimed at the
// line exactLineTargets gives it; a target ahead pads with empty lines, a
// target behind joins the next line onto the previous one where that is
// safe, and an untagged line (a continuation, a closer, the set-up of table
// mode or of the dispatch form) takes a line of its own only while the
// next statement's line is still ahead, joining the previous line
// otherwise. Marker lines never reach the result.
text::Lines alignExactLines(const text::Lines& lines, std::int64_t first);

// Whether `line` may be put at the end of `previous` (neither empty, no
// comment on the previous line).
bool canJoinSameLine(std::string_view previous, std::string_view line);
// `previous` and `line` as one line, with " " where the line continues the
// previous one and "; " between two statements.
std::string joinSameLine(std::string_view previous, std::string_view line);

// "local a, b" or "local a = nil" / "local t = {}" (text without indent).
bool isNilOrEmptyTableLocalDecl(std::string_view text);
// A tagged plain local followed by a "do" whose body starts on the same or
// the next line becomes "local a; do", so the block can start on its line.
text::Lines inlineLocalDoHeaders(const text::Lines& lines);

struct MainCloseLines {
  std::int64_t returnLine = 0;  // line of a final RETURN of no values
  std::int64_t closeLine = 0;   // line of a CLOSEUPVALS right before the final instruction
};
// Main's instructions come from `program`; without them neither line is known.
MainCloseLines mainCloseOrEOFLine(const bytecode::Bytecode& bytecode, const bytecode::DecodedProgram& program);

}  // namespace mordwyn::decompiler::passes

// The kind of statement one emitted line holds, told from its first word
// (statement.h reads it with the rest of the line's statement): what the
// text passes ask before reading a line closer.
#pragma once

#include <cstdint>

namespace mordwyn::decompiler::text {

enum class StatementKind : std::uint8_t {
  blank,          // nothing but white space, or a gap marker
  marker,         // an exact-line tag (the tag head at the start)
  comment,        // any other line starting with "--"
  local,          // "local " but not a local function (an "@native " attribute first is allowed)
  localFunction,  // "local function "
  function,       // "function " (a function statement's header)
  forHeader,      // "for "
  whileHeader,    // "while "
  ifHeader,       // "if "
  elseIf,         // "elseif "
  elseLine,       // "else" alone
  repeatLine,     // "repeat" alone
  untilLine,      // starts with the word "until"
  doLine,         // "do" alone
  endLine,        // the word "end" first
  closeBracket,   // "}" or ")" first
  returnLine,     // "return" alone or followed by a blank
  assignment,     // " = " outside strings after at least one character, none of the above
  other,          // calls, compound assignments and anything else
};

}  // namespace mordwyn::decompiler::text

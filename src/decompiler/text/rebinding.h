// What a line of emitted Luau binds for one name, and over which lines the
// new binding, not the outer variable of that name, is what the name means.
// Every pass that follows a name through a scope (renaming, promotion, the
// receiver of class methods) asks this instead of reading declarations,
// loop headers and parameter lists itself; what a pass then does with a
// redeclaration (stop, leave a range alone, rename part of a line) is its
// own. The ranges come from the document's block, statement and header
// ends, so asking costs O(log n) plus reading the line.
#pragma once

#include <cstddef>
#include <string_view>

#include "decompiler/text/line_document.h"

namespace mordwyn::decompiler::text {

enum class Declares : unsigned char { nothing, local, localFunction, loopVariable };

struct Rebinding {
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The declaration the line's statement makes of the name.
  Declares declares = Declares::nothing;
  // Where the declared name is in scope, [scopeBegin, scopeEnd): a local
  // from the line after its statement, a local function from its own line
  // (its body may call it), a loop variable from the line after the
  // header's last.
  std::size_t scopeBegin = 0, scopeEnd = 0;
  // Where the declaration still reads the outer name: the line from byte
  // outerFrom on (npos: nowhere on it), which is a local's value after its
  // "=" or a loop's range, and the lines after it up to outerEnd, the
  // value's or the header's continuation lines.
  std::size_t outerFrom = npos;
  std::size_t outerEnd = 0;
  // Some function header on the line lists the name among its parameters
  // (a local's value may be such a function). Lines (line, parameterEnd)
  // are the body of one left open at the line's end; none when every such
  // body closes on the line, which then reads its parameter there.
  bool parameter = false;
  std::size_t parameterEnd = 0;
};

// What line li binds for the name. Nothing for blank lines and an empty name.
Rebinding readRebinding(const LineDocument& document, std::size_t li, std::string_view name);

}  // namespace mordwyn::decompiler::text

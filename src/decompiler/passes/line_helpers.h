// Line operations shared by the renaming, collapsing and naming passes:
// identifier replacement that leaves strings, comments, fields and
// parameter lists alone, use tests, reserved names, the ranges a
// redeclaration shadows and the local budget of a promotion.
//
// Lines are the decompiler's own output (double-quoted and backtick strings
// only, four spaces per block level). Scanning is byte-oriented: bytes above
// 127 are plain characters. Every operation is pure and never fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

// Line indexes [start, end) in which a name is redeclared, so that uses
// there belong to another variable.
struct ShadowRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool contains(std::size_t line) const { return line >= start && line < end; }
};

// The line with every code occurrence of the identifier oldName replaced by
// newText: not inside strings or comments, not as a field or method name
// (after "." or ":"), not inside a function's parameter list. A function's
// own name is replaced. The replacement text is not scanned again.
std::string replaceIdentInLine(std::string_view line, std::string_view oldName, std::string_view newText);

// Whether the name occurs in the text as an identifier that
// replaceIdentInLine would replace.
bool identInText(std::string_view text, std::string_view name);

// Adds to `reserved` every non-field word of the lines except generated
// register names (prefix + digits) and table-constructor keys. With a
// non-empty stem only words beginning with it are taken (and only lines
// holding it are read).
void collectReservedInto(const text::Lines& lines, std::string_view prefix, std::string_view stem, text::TextSet& reserved);
// The same over one line.
void collectReservedInto(std::string_view line, std::string_view prefix, std::string_view stem, text::TextSet& reserved);

// The Luau reserved words and every name collectReservedInto finds.
text::TextSet collectReserved(const text::Lines& lines, std::string_view prefix);

// An emitted function may declare 200 locals; a promotion is refused ten
// short of that so the passes after it still have room.
inline constexpr std::size_t promoteLocalLimit = 200 - 10;

// Nothing but spaces (or nothing at all).
inline bool isSpacesOnly(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace mordwyn::decompiler::passes

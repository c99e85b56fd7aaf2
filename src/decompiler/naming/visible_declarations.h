// The names that declarations above a line make visible there: its
// enclosing headers' parameters and loop variables, and the locals of the
// blocks it sits in that precede it. The document's declaration index lets
// a name be checked without reading every earlier line.
//
// Every answer is the one the document's lines give when asked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::naming {

// Bounds the names beginning with one base that a lookup reads and
// collects; past it the lookup gives up (and no rename is made).
inline constexpr std::size_t maxVisibleNamesPerLookup = 256;

// Adds to `used` every name beginning with base that is declared visibly
// at line `start` for a variable declared at `indent`. False when too many
// names begin with the base to look at.
bool collectVisibleNames(const text::LineDocument& document, std::string_view base, std::size_t start,
                         std::size_t indent, text::TextSet& used);

}  // namespace mordwyn::decompiler::naming

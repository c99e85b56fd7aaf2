// The one reader of a for loop's header line: its form, the names it binds
// and its range. Every pass that asks what a "for" line declares, or where
// its range starts, asks this.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::text {

enum class ForForm : unsigned char { none, numeric, generic };

struct ForHeader {
  ForForm form = ForForm::none;
  // The names the loop binds, in order, their type annotations left out.
  std::vector<std::string_view> variables;
  bool annotated = false;  // some variable carries a type annotation
  // The text after "=" or "in", trimmed: up to the "do" that ends the line
  // when there is one (closed), else the rest of the line (a range going on
  // over the next lines, or a body written on this one).
  std::string_view range;
  bool closed = false;

  bool generic() const { return form == ForForm::generic; }
};

// Reads the trimmed text of a line as Luau writes a for header: "for", one
// name (numeric) or names (generic), each with an optional ": type", then
// "=" or "in". The views point into the text. False, form none, when the
// text is no such header. Takes `out` to reuse its storage over many lines.
bool readForHeader(std::string_view trimmed, ForHeader& out);

// Whether the text is a for header that binds `name`.
bool forHeaderBinds(std::string_view trimmed, std::string_view name);

// For a line already in tokens (Tokenizer) whose token `first` is "for":
// the index of the first "=" or "in" after it, which ends the variables, or
// the number of tokens when there is none.
std::size_t forSeparatorToken(const std::vector<std::string_view>& tokens, std::size_t first);

}  // namespace mordwyn::decompiler::text

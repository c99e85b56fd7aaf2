// isDeclaredLocalOrParam answered without walking back over every line:
// enclosing lines are found in a tree of indents and declarations in an
// index of declarations by name and indent. For passes that ask it once per
// candidate.
#pragma once

#include <cstddef>
#include <string_view>

#include "decompiler/text/indent_tree.h"
#include "decompiler/passes/declaration_index.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::passes {

namespace detail {
// Whether line x, which encloses the line `inner` below it, binds the name
// there: a parameter of a function on it, or a variable of a for loop it
// opens (once past the loop's header; the closing line of a header over
// several lines binds its first line's variables).
bool enclosingLineBinds(const text::Lines& lines, std::size_t x, std::size_t inner, std::string_view name);
}  // namespace detail

class VisibleLocalIndex {
 public:
  // Valid while indents and blankness stay as they are; a caller that
  // changes a line reports it with noteChanged.
  explicit VisibleLocalIndex(const text::Lines& lines);

  // The same answer as isDeclaredLocalOrParam(lines, i, n, name).
  bool isDeclared(const text::Lines& lines, std::size_t i, std::size_t n, std::string_view name);
  void noteChanged(const text::Lines& lines, std::size_t line) { declarations_.refresh(lines, line); }

 private:
  text::IndentTree tree_;  // the indent of each line that is not blank
  DeclarationIndex declarations_;
};

}  // namespace mordwyn::decompiler::passes

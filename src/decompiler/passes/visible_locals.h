// Whether a local, parameter or loop variable is visible at a line, read
// from a line document: the walk up to the enclosing headers takes the
// document's facts, and the locals of each level come from an index of
// declarations by name and indent, so a question reads only the headers
// above the line instead of every earlier line. For passes that ask it once
// per candidate. Gap markers and comments hold no statement, so they
// enclose nothing.
//
// Every answer is the one the document's lines give when asked (the
// document keeps its declaration index current).
#pragma once

#include <cstddef>
#include <string_view>

#include "decompiler/text/line_document.h"

namespace mordwyn::decompiler::passes {

class VisibleLocals {
 public:
  // The document must outlive this object.
  explicit VisibleLocals(const text::LineDocument& document);

  // Whether a local, parameter or loop variable `name` is visible at line i
  // for a statement at indent n.
  bool isDeclared(std::size_t i, std::size_t n, std::string_view name) const;

 private:
  bool enclosingLineBinds(std::size_t x, std::size_t inner, std::string_view name) const;

  const text::LineDocument& document_;
};

}  // namespace mordwyn::decompiler::passes

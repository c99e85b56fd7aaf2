// The names that declarations above a line make visible there: its
// enclosing headers' parameters and loop variables, and the locals of the
// blocks it sits in that precede it. The document's declaration index lets
// a name be checked without reading every earlier line.
//
// Every answer is the one the document's lines give when asked.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::naming {

class VisibleDeclarations {
 public:
  // Bounds the names beginning with one base that a lookup reads and
  // collects; past it the lookup gives up (and no rename is made).
  static constexpr std::size_t maxNamesPerLookup = 256;

  // The document must outlive this object.
  explicit VisibleDeclarations(const text::LineDocument& document);

  const text::LineDocument& document() const { return document_; }

  // The last line in (after, before) at `indent` whose local statement
  // (not a local function) declares the name, or LineDocument::none; `after`
  // may be none (from the start).
  std::size_t lastLocalDeclaring(std::string_view name, std::size_t indent, std::size_t after, std::size_t before) const;

  // Adds to `used` every name beginning with base that is declared visibly
  // at line `start` for a variable declared at `indent`. False when too
  // many names begin with the base to look at.
  bool collect(std::string_view base, std::size_t start, std::size_t indent, text::TextSet& used) const;

 private:
  const text::LineDocument& document_;
};

}  // namespace mordwyn::decompiler::naming

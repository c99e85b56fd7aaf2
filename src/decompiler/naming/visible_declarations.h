// The names that declarations above a line make visible there: its
// enclosing headers' parameters and loop variables, and the locals of the
// blocks it sits in that precede it. An index of the locals by name lets a
// name be checked without reading every earlier line.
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

namespace mordwyn::decompiler {

class VisibleDeclarations {
 public:
  // Bounds the names beginning with one base that a lookup reads and
  // collects; past it the lookup gives up (and no rename is made).
  static constexpr std::size_t maxNamesPerLookup = 256;

  // The document must outlive this object and describe the same lines.
  VisibleDeclarations(const Lines& lines, const LineDocument& document);

  const LineDocument& document() const { return document_; }

  // Records the locals that lines [from, to) holding `name` declare now;
  // called after a rename wrote the name there. Entries of names that were
  // renamed away stay, which only makes lookups more careful.
  // With a line list, only those lines of the range (and `from`) are read.
  void noteRenamed(const Lines& lines, std::size_t from, std::size_t to, std::string_view name,
                   const std::vector<std::size_t>* renamedLines = nullptr);

  // The last line in (after, before) at `indent` whose local statement
  // (not a local function) declares the name, or LineDocument::none; `after`
  // may be none (from the start). Lines renamed since are checked again.
  std::size_t lastLocalDeclaring(const Lines& lines, std::string_view name, std::size_t indent, std::size_t after,
                                 std::size_t before) const;

  // Whether a line in [from, to) is or holds a function header.
  bool anyFunctionHeader(std::size_t from, std::size_t to) const;

  // Adds to `used` every name beginning with base that is declared visibly
  // at line `start` for a variable declared at `indent`. False when too
  // many names begin with the base to look at.
  bool collect(const Lines& lines, std::string_view base, std::size_t start, std::size_t indent, TextSet& used) const;

 private:
  void noteLine(const Lines& lines, std::size_t li);

  const LineDocument& document_;
  // (name as written, indent) -> ascending lines of local statements declaring it.
  std::map<std::pair<std::string, std::size_t>, std::vector<std::size_t>> locals_;
  // (declared name, annotation cut off, indent) -> ascending lines, local functions left out.
  std::map<std::pair<std::string, std::size_t>, std::vector<std::size_t>> declared_;
  // Function-header lines before each line; headers never come or go in a step.
  std::vector<std::size_t> headersBefore_;
};

}  // namespace mordwyn::decompiler

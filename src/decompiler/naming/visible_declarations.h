// The names that declarations above a line make visible there: its
// enclosing headers' parameters and loop variables, and the locals of the
// blocks it sits in that precede it. An index of the locals by name lets a
// name be checked without reading every earlier line.
//
// Reads a line document and follows its edits: every answer is the one the
// document's lines give now (a renamed line is read again before the next
// answer). Holds one entry per name a local statement declares. Not
// thread-safe; one pass at a time.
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
  std::size_t lastLocalDeclaring(std::string_view name, std::size_t indent, std::size_t after, std::size_t before);

  // Adds to `used` every name beginning with base that is declared visibly
  // at line `start` for a variable declared at `indent`. False when too
  // many names begin with the base to look at.
  bool collect(std::string_view base, std::size_t start, std::size_t indent, text::TextSet& used);

 private:
  using Key = std::pair<std::string, std::size_t>;  // (name, indent)
  using Index = std::map<Key, std::vector<std::size_t>>;
  void follow();
  void build();
  void addLine(std::size_t li);
  void removeLine(std::size_t li);

  const text::LineDocument& document_;
  text::DocumentCursor cursor_;
  // (name as written, indent) -> ascending lines of local statements declaring it.
  Index locals_;
  // (declared name, annotation cut off, indent) -> ascending lines, local functions left out.
  Index declared_;
  // Per line, the entries it is listed under.
  std::vector<std::vector<Index::iterator>> listed_;
};

}  // namespace mordwyn::decompiler::naming

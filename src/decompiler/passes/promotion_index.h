// canPromoteDeadRegAssign answered from indexes over a line document, for
// passes that ask it for many assignments of long scripts: the walk back to
// the declaration, the closure walk between declaration and assignment and
// the count of locals in the enclosing function would otherwise each read
// every line in between, once per assignment.
//
// Follows the document's edits: every answer is canPromoteDeadRegAssign's
// on the document's lines as they are when asked. Generated register and
// snapshot names of the document's prefix are indexed; other names are
// answered by the plain walk. Not thread-safe; one pass at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "decompiler/text/indent_tree.h"
#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::passes {

class PromotionIndex {
 public:
  // The document must outlive this object.
  explicit PromotionIndex(const text::LineDocument& document);

  bool canPromote(std::size_t i, std::size_t n, std::string_view name, std::string_view rhs, bool rhsChecked);

 private:
  void build();
  void follow();
  void noteLocalLine(std::size_t line);
  bool noCapture(std::size_t d, std::size_t i, std::string_view name) const;
  bool hasRoomForLocal(std::size_t i, std::size_t n) const;
  std::size_t maxBodyEnd(std::size_t from, std::size_t to) const;
  std::size_t localLinesIn(std::size_t from, std::size_t to, std::size_t n) const;

  const text::LineDocument& document_;
  text::DocumentCursor cursor_;
  std::size_t size_ = 0;
  text::IndentTree boundaries_;  // indents of the lines that end the walk back to a declaration
  std::vector<std::size_t> headerLines_;      // the function-header lines, ascending
  std::vector<std::size_t> untilHeaders_;     // headers whose text starts with "until"
  std::size_t leaves_ = 1;
  std::vector<std::size_t> bodyEnds_;         // max tree: a header's body end, 0 elsewhere
  std::vector<std::vector<std::size_t>> localsByIndent_;  // "local " lines per indent (indents above the last are not kept)
  std::vector<bool> localLine_;
};

}  // namespace mordwyn::decompiler::passes

// canPromoteDeadRegAssign answered from indexes built once over the lines,
// for passes that ask it for many assignments of long scripts: the walk
// back to the declaration, the closure walk between declaration and
// assignment and the count of locals in the enclosing function would
// otherwise each read every line in between, once per assignment.
//
// The answers equal canPromoteDeadRegAssign's on the live lines as long as
// no line changes its indent, blankness, gap-marker or function-header
// status, and no generated register name is put into a line. A caller that
// turns a line into a declaration or a "local" line reports it with refresh.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "decompiler/passes/declaration_index.h"
#include "decompiler/text/indent_tree.h"
#include "decompiler/text/line_document.h"
#include "decompiler/passes/word_index.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler {

class PromotionIndex {
 public:
  // Indexes the generated register and snapshot names of the prefix; other
  // names are answered by the plain walk. The document must outlive this
  // object and describe the same lines.
  PromotionIndex(const Lines& lines, std::string_view prefix, const LineDocument& document);

  bool canPromote(const Lines& lines, std::size_t i, std::size_t n, std::string_view name, std::string_view rhs,
                  bool rhsChecked);
  void refresh(const Lines& lines, std::size_t line);

 private:
  void noteLocalLine(const Lines& lines, std::size_t line);
  bool noCapture(const Lines& lines, std::size_t d, std::size_t i, std::string_view name) const;
  bool hasRoomForLocal(std::size_t i, std::size_t n) const;
  std::size_t maxBodyEnd(std::size_t from, std::size_t to) const;
  std::size_t localLinesIn(std::size_t from, std::size_t to, std::size_t n) const;

  std::string prefix_;
  std::size_t size_ = 0;
  IndentTree boundaries_;  // indents of the lines that end the walk back to a declaration
  IndentTree headers_;     // indents of function-header lines
  const LineDocument& document_;
  WordIndex words_;
  DeclarationIndex declarations_;
  std::vector<bool> header_;
  std::vector<std::size_t> headerLines_;      // the function-header lines, ascending
  std::vector<std::size_t> untilHeaders_;     // headers whose text starts with "until"
  std::size_t leaves_ = 1;
  std::vector<std::size_t> bodyEnds_;         // max tree: a header's body end, 0 elsewhere
  std::vector<std::vector<std::size_t>> localsByIndent_;  // "local " lines per indent (indents above the last are not kept)
  std::vector<bool> localLine_;
};

}  // namespace mordwyn::decompiler

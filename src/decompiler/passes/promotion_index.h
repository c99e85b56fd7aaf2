// Whether a dead assignment may become a declaration of its own, answered
// from indexes over a line document, for passes that ask it for many
// assignments of long scripts: the declaration comes from the document's
// declaration index, the closures between declaration and assignment from
// the lines the document lists under the name, and the locals of the
// enclosing function from counts per indent, so no question reads every
// line in between.
//
// Follows the document's edits: every answer is the one the document's
// lines give as they are when asked. Not thread-safe; one pass at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decompiler/passes/shadow_ranges.h"
#include "decompiler/text/indent_tree.h"
#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::passes {

class PromotionIndex {
 public:
  // The document must outlive this object.
  explicit PromotionIndex(const text::LineDocument& document);

  // Whether line i, "name = rhs" at indent n with the name a local declared
  // earlier at the same depth, may become "local name = rhs": the value
  // does not read the old value, a value was assigned and used before, no
  // closure between declaration and assignment uses the name, and the
  // function enclosing the line has room for another local (fewer than
  // promoteLocalLimit local lines at depth n or shallower in its body, the
  // whole script at the top). rhsChecked: the caller has already checked
  // that the right-hand side does not read the name.
  bool canPromote(std::size_t i, std::size_t n, std::string_view name, std::string_view rhs, bool rhsChecked);

 private:
  void build();
  void follow();
  void noteLocalLine(std::size_t line);
  std::span<const std::size_t> mentionsOf(std::string_view name, std::size_t from, std::size_t to) const;
  bool noCapture(std::size_t d, std::size_t i, std::string_view name);
  bool hasRoomForLocal(std::size_t i, std::size_t n) const;
  std::size_t maxBodyEnd(std::size_t from, std::size_t to) const;
  std::size_t localLinesIn(std::size_t from, std::size_t to, std::size_t n) const;

  const text::LineDocument& document_;
  text::DocumentCursor cursor_;
  std::size_t size_ = 0;
  text::IndentTree boundaries_;  // indents of the lines that end the walk back to a declaration
  std::vector<std::size_t> headerLines_;      // the function-header lines, ascending
  std::size_t leaves_ = 1;
  std::vector<std::size_t> bodyEnds_;         // max tree: a header's body end, 0 elsewhere
  std::vector<std::vector<std::size_t>> localsByIndent_;  // lines declaring locals per indent (indents above the last are not kept)
  std::vector<bool> localLine_;

  // The last capture walk, resumed by the next question about the same
  // declaration and name while the document has not changed.
  struct CaptureWalk {
    bool valid = false;
    std::size_t declaration = 0;
    std::string name;
    std::size_t edits = 0;
    std::uint64_t revision = 0;
    std::size_t until = 0;  // the line the last question asked about
    std::size_t next = 0;   // the mentions from this line on are not yet walked
    bool captured = false;
    bool noMoreHeaders = false;
    ShadowRanges shadows;
    text::Tokenizer tokenizer;
  };
  CaptureWalk walk_;
};

}  // namespace mordwyn::decompiler::passes

// The reserved words (code_words.h's forEachReservedWord) of some lines as
// they stood at one moment, for a reader that asks about a few words only:
// a renamer on a document of its own, which would otherwise index every
// word of every line to answer a handful of questions.
//
// The lines are copied into one buffer at construction; a question
// searches the buffer for the word and reads only the lines where it
// stands as a whole word. Once the questions have read the buffer some
// times over (each reading far cheaper than indexing it), every word is
// indexed once and the later questions look it up, so the questions never
// cost more than a bounded number of readings of the lines.
//
// Lines that `embedded` embeds hold no words of their own (as in
// ReservedWords).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decompiler/text/line_model.h"
#include "decompiler/text/reserved_words.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::text {

class ReservedSnapshot {
 public:
  ReservedSnapshot(const Lines& lines, std::string_view prefix, const EmbeddedText* embedded);

  // Whether the word stood on some line when the snapshot was taken.
  bool contains(std::string_view word);

 private:
  std::string_view line(std::size_t k) const;
  bool lineHolds(std::size_t k, std::string_view word) const;
  void indexAll();

  std::string prefix_;
  std::string text_;                 // the lines, each followed by "\n"; embedded ones left empty
  std::vector<std::size_t> starts_;  // where each line starts in text_, and its size at the end
  std::size_t work_ = 0;             // bytes the questions have searched and read
  std::optional<TextSet> all_;
};

}  // namespace mordwyn::decompiler::text

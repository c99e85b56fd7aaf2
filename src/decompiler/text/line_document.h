// One parsed document of emitted lines, built once and kept current by its
// own edit operations, so that the text passes read facts instead of
// guessing them from text again and again over long functions.
//
// Per line it knows the indent, whether the line is blank (white space or a
// gap marker) or holds no statement (blank or a comment), its statement
// (statement.h: the kind, what it declares, assigns or loops over, its
// braces), whether it holds a function header, the header it sits under
// (parent), where the block a line opens ends (an "until" condition over
// several lines included), where a statement spread over continuation
// lines ends, where a block header over several lines starts and ends,
// which lines hold each generated name (the word index, for the prefix
// given), which lines declare which locals (the declaration index), and how
// many braces are open where each line starts.
//
// Edits: setLine rewrites one line; replaceLines replaces a run of lines by
// others; removeLines and insertLines take out or put in many lines at
// once (joins, dropped temporaries, blank lines), keeping the facts of the
// lines that stay instead of reading them again. Every fact answers for the
// lines as they are after the edit. Readers that keep facts of
// their own across edits follow the edit journal (editsSince) and rebuild
// when layoutRevision moves (an edit changed an indent, a blank or comment
// line, a function header or a statement's extent, or lines came or went).
// A reader that keeps the word lists' shapes (positions in them, which
// words there are) also rebuilds when wordsRevision moves: a rename that
// lists a line under a word is no layout change for the others.
//
// Costs: building reads every line once, O(n log n); a query is O(log n)
// except headerFirstLine and headerLastLine (O(log n) per line of the
// header at its own indent, plus reading those lines); setLine is O(log n)
// unless it changes the layout, replaceLines, removeLines and insertLines
// O(n) (the last two read only the lines they insert). Not thread-safe for
// writers; readers of an unchanging document may share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decompiler/text/indent_tree.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/declaration_index.h"
#include "decompiler/text/reserved_words.h"
#include "decompiler/text/statement.h"
#include "decompiler/text/word_postings.h"

namespace mordwyn::decompiler::text {

class LineDocument {
 public:
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  // Takes the lines. The word index lists the generated names of the
  // prefix (none for an empty prefix). The lines `embedded` embeds hold no
  // reserved words of their own (it must outlive the document).
  explicit LineDocument(Lines lines, std::string_view prefix = {}, const EmbeddedText* embedded = nullptr);

  std::size_t size() const { return lines_.size(); }
  const Lines& lines() const { return lines_; }
  const std::string& operator[](std::size_t li) const { return lines_[li]; }
  // The lines handed back; the document is empty afterwards.
  Lines take();
  const std::string& prefix() const { return prefix_; }

  std::size_t indent(std::size_t li) const { return facts_[li].indent; }
  // The line after its indent, trimmed of white space.
  std::string_view trimmed(std::size_t li) const {
    const std::string_view text = std::string_view(lines_[li]).substr(facts_[li].indent);
    // Most lines open and close with code after their indent: nothing to trim.
    const auto code = [](char c) { return static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x80; };
    if (!text.empty() && code(text.front()) && code(text.back())) return text;
    return trimLineText(text);
  }
  // Trimmed of white space, nothing or a gap marker.
  bool blank(std::size_t li) const { return facts_[li].blank; }
  // Blank or a comment: lines that hold no statement.
  bool passedOver(std::size_t li) const { return facts_[li].passedOver; }
  StatementKind kind(std::size_t li) const { return facts_[li].statement.kind; }
  // The line's statement; its positions are offsets into the line.
  const Statement& statement(std::size_t li) const { return facts_[li].statement; }
  // What the line's statement declares (statement.h's readers of a record).
  bool declaresLocal(std::size_t li, std::string_view name) const {
    return text::declaresLocal(lines_[li], statement(li), name);
  }
  std::string_view localFunctionName(std::size_t li) const {
    return text::localFunctionName(lines_[li], statement(li));
  }
  bool loopBinds(std::size_t li, std::string_view name) const {
    return text::loopBinds(lines_[li], statement(li), name);
  }
  // A local statement or a local function declaring the name.
  bool declaresLocalOrFunction(std::size_t li, std::string_view name) const {
    return declaresLocal(li, name) || (!name.empty() && localFunctionName(li) == name);
  }
  std::string_view soleName(std::size_t li) const { return text::soleName(lines_[li], statement(li)); }
  std::string_view firstListed(std::size_t li) const { return text::firstListed(lines_[li], statement(li)); }
  // The text of the statement's head and value (Statement::head, value).
  std::string_view headText(std::size_t li) const { return statement(li).head.of(lines_[li]); }
  std::string_view valueText(std::size_t li) const { return statement(li).value.of(lines_[li]); }
  template <class F>
  void forEachLocalName(std::size_t li, F&& f) const {
    text::forEachLocalName(lines_[li], statement(li), f);
  }
  template <class F>
  void forEachListed(std::size_t li, F&& f) const {
    text::forEachListed(lines_[li], statement(li), f);
  }
  // The braces open where line li starts: the lines before it counted, the
  // count never below 0. Lines inside a table constructor stand at 1 or
  // more. Counted again on first use after an edit changed some line's.
  std::size_t braceDepth(std::size_t li) const;
  // A line that holds a function header (function_header.h): it opens a
  // function body or holds a function literal.
  bool functionHeader(std::size_t li) const { return facts_[li].functionHeader; }
  // The nearest earlier line with a smaller indent that holds a statement
  // (its block's header, or an enclosing one), or none.
  std::size_t parent(std::size_t li) const { return parent_[li]; }

  // The end of the block of line i's statements at indent n: the first later
  // line indented less that is not blank, and for a block closed by an
  // "until" the line past its condition. n <= 0 gives the size.
  std::size_t blockEnd(std::size_t i, std::ptrdiff_t n) const;
  // The first line at or after `from` that is not blank and is indented less
  // than n, or the size: where a body at indent n stops, an "until"
  // condition not counted in.
  std::size_t firstLineBelow(std::size_t from, std::ptrdiff_t n) const;
  // The index past the statement starting at line i with indent n: deeper
  // lines and closing lines ("}", ")", "end") at n belong to it; empty
  // lines are passed over.
  std::size_t statementEnd(std::size_t i, std::size_t n) const;

  // The nearest line before `from` that holds a statement and is indented
  // at most `bound`, or none.
  std::size_t previousLineWithin(std::size_t from, std::size_t bound) const;

  // The first line of the block header whose last line is h: a header over
  // several lines ends on a closing line at its own indent ("} do",
  // "end) do"), and its first line says what the block is. Any other line
  // gives h.
  std::size_t headerFirstLine(std::size_t h) const;
  // The other way: the last line of the block header that starts at line i.
  // A header whose expressions spread over several lines (a table
  // constructor or a function literal in a for loop's range) goes on over
  // deeper lines and closing lines at its indent ("} do", "end) do") up to
  // the line whose code ends in "do" or "then"; the body starts after it. A
  // header on one line, or any other shape, gives i.
  std::size_t headerLastLine(std::size_t i) const;

  // Function headers: whether one stands in [from, to), and the last one
  // before `before` indented below n (none when there is none).
  bool anyFunctionHeader(std::size_t from, std::size_t to) const;
  std::size_t lastFunctionHeaderBelow(std::size_t before, std::size_t n) const;

  // The word index (see word_postings.h): a superset of the lines holding
  // each generated name. Built on first use.
  const WordPostings& words() const;
  // The same for every word (strings and comments included). Built on
  // first use.
  const WordPostings& allWords() const;
  // The declaration index (see declaration_index.h): exactly the lines
  // that declare each local as they now read. Built on first use.
  const LocalDeclarations& locals() const;
  // The reserved words (see reserved_words.h), asked with lines(): the
  // lines that hold each as they now read, with the words' history for
  // marks. Built on first use; its address is stable for the life of the
  // document (until take).
  const ReservedWords& reservedWords() const;
  // Lets the word indexes go, for a last pass that asks no more of them
  // before a large edit: they are built again on first use. No reference to
  // one may be held past this.
  void dropWordIndexes() {
    words_.reset();
    allWords_.reset();
    locals_.reset();
    reserved_.reset();
  }

  // Edits.
  void setLine(std::size_t li, std::string text);
  // setLine for many lines at once; the layout is settled once at the end.
  void setLines(std::vector<std::pair<std::size_t, std::string>> texts);
  void replaceLines(std::size_t from, std::size_t to, Lines with);
  // Takes out every line whose flag is set (flags past the end count as
  // unset).
  void removeLines(const std::vector<bool>& drop);
  // Puts each text in before the line its position names (a position of
  // size() appends); positions ascend, and texts at one position keep their
  // order. Lines whose flag in `drop` is set go in the same step, as
  // removeLines would take them out (positions name lines before it).
  void insertLines(std::vector<std::pair<std::size_t, std::string>> before, const std::vector<bool>& drop = {});

  // The journal: every setLine (and setLines) appends its line; replaceLines, removeLines
  // and insertLines move the layout revision instead. The journal holds at most a few entries per
  // line: past that it is dropped and the layout revision moves (readers
  // rebuild, which costs no more than following it).
  std::size_t editCount() const { return edits_.size(); }
  std::span<const std::size_t> editsSince(std::size_t mark) const;
  std::uint64_t layoutRevision() const { return layoutRevision_; }
  // Moves when setLine lists a line under a word (a list grew or a word
  // came); the index built anew moves the layout revision instead.
  std::uint64_t wordsRevision() const { return wordsRevision_; }

 private:
  struct LineFacts {
    Statement statement;
    std::uint32_t indent = 0;
    bool blank = true;
    bool passedOver = true;
    bool functionHeader = false;
    bool closes = false;  // text after the indent starts with "}", ")" or the word "end"
    bool empty = true;    // the line has no bytes at all
  };
  static LineFacts read(std::string_view line);
  // Writes one line and its facts; true when the layout changed.
  bool write(std::size_t li, std::string text);
  // Every line's facts read again, then what derives from them.
  void rebuild();
  // Parents and the indent trees, from the facts as they stand.
  void derive();
  // After lines came or went: the journal restarts and readers rebuild.
  void relaidOut();
  std::ptrdiff_t blockValue(std::size_t li) const;
  std::ptrdiff_t statementValue(std::size_t li) const;
  std::ptrdiff_t headerValue(std::size_t li) const;

  Lines lines_;
  std::string prefix_;
  std::vector<LineFacts> facts_;
  std::vector<std::size_t> parent_;
  IndentTree blockIndents_;      // blank lines never end a block
  IndentTree statementIndents_;  // 2 * indent, + 1 for a closing line; empty lines left out
  IndentTree headerIndents_;     // indents of function-header lines
  mutable std::optional<WordPostings> words_;
  mutable std::optional<WordPostings> allWords_;
  mutable std::optional<LocalDeclarations> locals_;
  const EmbeddedText* embedded_ = nullptr;
  mutable std::optional<ReservedWords> reserved_;
  mutable std::vector<std::uint32_t> braceDepths_;  // empty: to be counted
  std::vector<std::size_t> edits_;
  std::uint64_t layoutRevision_ = 0;
  std::uint64_t wordsRevision_ = 0;
};

// Where a reader that keeps facts of its own last caught up with a
// document's edits.
class DocumentCursor {
 public:
  DocumentCursor() = default;
  explicit DocumentCursor(const LineDocument& document)
      : mark_(document.editCount()), revision_(document.layoutRevision()) {}

  // Calls onEdit(line) for every setLine since the last call, in order.
  // False, calling nothing, when the layout moved since: the reader must
  // rebuild (and then take a new cursor).
  template <class OnEdit>
  bool follow(const LineDocument& document, OnEdit&& onEdit) {
    if (document.layoutRevision() != revision_) return false;
    for (const std::size_t li : document.editsSince(mark_)) onEdit(li);
    mark_ = document.editCount();
    return true;
  }

 private:
  std::size_t mark_ = 0;
  std::uint64_t revision_ = 0;
};

}  // namespace mordwyn::decompiler::text

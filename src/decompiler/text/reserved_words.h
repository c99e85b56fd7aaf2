// The words of a document that a rename must not produce (code_words.h's
// forEachReservedWord: code words but field names, generated register
// names and table-constructor keys), with the lines that hold each: one
// index that the renamers of a document share, kept exact through every
// edit by the document.
//
// An edited line is not read again at once: until it is, the lists keep
// it under the words of its text before the edit, and the queries read its
// text as it now stands instead (only where it holds what they ask for). A
// mark reads every such line again first; so does a query once the queries
// have searched those lines a few times over, which bounds the searches by
// a few readings of each edited line.
//
// A renamer that must see the words as they stood at some moment takes a
// mark then; whether a word stood anywhere at a mark is answered from the
// word's history of coming and going, so the edits after the mark (which
// bring in the names the renamer gives) do not count, read again or not.
//
// Lines that stand for text kept elsewhere (EmbeddedText) hold no words of
// their own here: their owner answers for them.
//
// Costs: building reads every line once; reading an edited line again
// reads it and its old text once and touches only the lists of the words
// that came or went; a query is O(log n) (a prefix query O(log n) per word
// it walks) plus a search of the edited lines of its range not yet read
// again. Memory: one entry per (word, line) pair, a few numbers per word
// for its history, and the old text of each edited line until it is read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "decompiler/text/code_words.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::text {

// Lines of a document that stand for text kept elsewhere.
class EmbeddedText {
 public:
  virtual bool embeds(std::string_view line) const = 0;

 protected:
  ~EmbeddedText() = default;
};

class ReservedWords {
 public:
  using Mark = std::uint64_t;

  // The queries take the document's lines as they now stand.
  ReservedWords(const Lines& lines, std::string_view prefix, const EmbeddedText* embedded);

  // The moment as it stands, for stoodAt.
  Mark mark(const Lines& lines) const;
  // Whether the word stood on some line at the mark.
  bool stoodAt(std::string_view word, Mark mark) const;
  // Whether the word stands on a line in [from, to).
  bool standsIn(const Lines& lines, std::string_view word, std::size_t from, std::size_t to) const;
  // Calls f(std::string_view word) once for each word beginning with stem
  // that stands on a line in [from, to), in no particular order; f asks
  // the index nothing.
  template <class F>
  void forEachStartingWith(const Lines& lines, std::string_view stem, std::size_t from, std::size_t to, F&& f) const {
    to = std::min(to, lines.size());
    if (from >= to) return;
    const std::vector<std::uint32_t>& edited = editedIn(lines, from, to);
    const std::set<std::string_view>& keys = sortedKeys();
    for (auto it = keys.lower_bound(stem); it != keys.end() && it->starts_with(stem); ++it)
      if (readIn(words_.find(*it)->second.lines, from, to)) f(*it);
    if (edited.empty()) return;
    std::vector<std::string_view>& found = scratch_;
    found.clear();
    for (const std::uint32_t li : edited) {
      const std::string_view line = lines[li];
      if (line.find(stem) == std::string_view::npos || embeds(line)) continue;
      code_words::forEachReservedWord(line, prefix_, [&](std::string_view word) {
        if (word.starts_with(stem)) found.push_back(word);
      });
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (const std::string_view word : found) {
      const auto it = words_.find(word);
      if (it == words_.end() || !readIn(it->second.lines, from, to)) f(word);
    }
  }

  // Line li was rewritten; `was` is its old text.
  void noteEdit(std::size_t li, std::string was);
  // After lines came or went: every line takes its new number, moved[old],
  // and a line numbered `gone` there leaves the index. The numbers keep
  // their order. New lines are then added with addLine.
  void renumber(const std::vector<std::size_t>& moved, std::size_t gone, std::size_t size);
  void addLine(std::size_t li, std::string_view text);

 private:
  struct Entry {
    std::vector<std::uint32_t> lines;  // ascending
    Mark since = 0;                    // when the word first stood on a line
    std::vector<Mark> flips;           // later moments it left (even places) or came back (odd)
  };
  // Whether some line of the list in [from, to) holds the word as read:
  // a line edited since is not counted.
  bool readIn(const std::vector<std::uint32_t>& lines, std::size_t from, std::size_t to) const;
  // The edited lines in [from, to) not yet read again, ascending; when
  // the queries have searched them too often, every edited line is read
  // again first (and none is left).
  const std::vector<std::uint32_t>& editedIn(const Lines& lines, std::size_t from, std::size_t to) const;
  // The edited lines below `to`, and the line of the k-th edited line
  // (from 1), by the counting tree.
  std::size_t editedBelow(std::size_t to) const;
  std::size_t kthEdited(std::size_t k) const;
  void countEdited(std::size_t li, int delta) const;
  void recount() const;
  bool embeds(std::string_view line) const { return embedded_ != nullptr && embedded_->embeds(line); }
  // The distinct words of one line, sorted.
  void lineWords(std::string_view line, std::vector<std::string_view>& into) const;
  // Reads the edited lines in [from, to) again.
  void settle(const Lines& lines, std::size_t from, std::size_t to) const;
  void add(std::string_view word, std::size_t li) const;
  void remove(std::string_view word, std::size_t li) const;
  void noteEmptied(Entry& e) const;
  const std::set<std::string_view>& sortedKeys() const;

  std::string prefix_;
  const EmbeddedText* embedded_ = nullptr;
  // Reading edited lines again changes what the lists hold but not what
  // the queries answer; it happens inside them.
  mutable std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> words_;
  // The keys in order, made on the first prefix query and kept after.
  mutable std::optional<std::set<std::string_view>> sorted_;
  mutable Mark clock_ = 0;
  // Lines edited since they were last read: per line, 0 or one more than
  // the place of its text before the first of those edits in oldTexts_;
  // and a tree counting them by line (Fenwick's), so that a query finds
  // those of its range without walking the others.
  mutable std::vector<std::uint32_t> editSlot_;
  mutable std::vector<std::string> oldTexts_;
  mutable std::vector<std::uint32_t> editCounts_;  // one more entry than lines
  mutable std::size_t editedCount_ = 0;
  mutable std::size_t searches_ = 0;  // edited lines searched since none was left
  mutable std::vector<std::uint32_t> searched_;              // editedIn's answer, reused
  mutable std::vector<std::string_view> was_, now_, scratch_;  // reused
};

}  // namespace mordwyn::decompiler::text

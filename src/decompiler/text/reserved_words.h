// The words of a document that a rename must not produce (code_words.h's
// forEachReservedWord: code words but field names, generated register
// names and table-constructor keys), with the lines that hold each: one
// index that the renamers of a document share, kept exact through every
// edit by the document.
//
// An edited line is read again only when the index is next asked (settle):
// a line edited many times in between is read once, and a document whose
// index nobody asks again pays nothing for its edits.
//
// A renamer that must see the words as they stood at some moment takes a
// mark then; whether a word stood anywhere at a mark is answered from the
// word's history of coming and going, so the edits after the mark (which
// bring in the names the renamer gives) do not count, settled or not.
//
// Lines that stand for text kept elsewhere (EmbeddedText) hold no words of
// their own here: their owner answers for them.
//
// Costs: building reads every line once; settling reads each edited line
// and its old text once and touches only the lists of the words that came
// or went; a query is O(log n) (a prefix query O(log n) per word it
// walks). Memory: one entry per (word, line) pair, a few numbers per word
// for its history, and the old text of each edited line until settled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

  ReservedWords(const Lines& lines, std::string_view prefix, const EmbeddedText* embedded);

  // The moment as it stands, for stoodAt. Settled indexes only.
  Mark mark() const { return clock_; }
  // Whether the word stood on some line at the mark (settled or not).
  bool stoodAt(std::string_view word, Mark mark) const;
  // Whether the word stands on a line in [from, to). Settled indexes only.
  bool standsIn(std::string_view word, std::size_t from, std::size_t to) const;
  // Calls f(std::string_view word) once for each word beginning with stem
  // that stands on a line in [from, to), in no particular order. Settled
  // indexes only.
  template <class F>
  void forEachStartingWith(std::string_view stem, std::size_t from, std::size_t to, F&& f) const {
    if (from >= to) return;
    const std::set<std::string_view>& keys = sortedKeys();
    for (auto it = keys.lower_bound(stem); it != keys.end() && it->starts_with(stem); ++it)
      if (listedIn(words_.find(*it)->second.lines, from, to)) f(*it);
  }

  // Line li was rewritten; `was` is its old text.
  void noteEdit(std::size_t li, std::string was);
  // Reads the lines edited since the last settle again; `lines` are the
  // document's lines now.
  void settle(const Lines& lines);
  // After lines came or went (settled first): every line takes its new
  // number, moved[old], and a line numbered `gone` there leaves the index.
  // The numbers keep their order. New lines are then added with addLine.
  void renumber(const std::vector<std::size_t>& moved, std::size_t gone, std::size_t size);
  void addLine(std::size_t li, std::string_view text);

 private:
  struct Entry {
    std::vector<std::uint32_t> lines;  // ascending
    Mark since = 0;                    // when the word first stood on a line
    std::vector<Mark> flips;           // later moments it left (even places) or came back (odd)
  };
  static bool listedIn(const std::vector<std::uint32_t>& lines, std::size_t from, std::size_t to);
  // The distinct words of one line, sorted.
  void lineWords(std::string_view line, std::vector<std::string_view>& into) const;
  void add(std::string_view word, std::size_t li);
  void remove(std::string_view word, std::size_t li);
  void noteEmptied(Entry& e);
  const std::set<std::string_view>& sortedKeys() const;

  std::string prefix_;
  const EmbeddedText* embedded_ = nullptr;
  std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> words_;
  // The keys in order, made on the first prefix query and kept after.
  mutable std::optional<std::set<std::string_view>> sorted_;
  Mark clock_ = 0;
  // Lines edited since the last settle, once each, with their text before
  // the first of those edits.
  std::vector<std::pair<std::uint32_t, std::string>> pending_;
  std::vector<bool> edited_;  // per line: among pending_
  std::vector<std::string_view> was_, now_;  // reused by settle
};

}  // namespace mordwyn::decompiler::text

// Which lines hold which generated names (register and value-snapshot
// names of one prefix), or which hold which words at all: the word -> lines
// indexes of the line document.
//
// A word is read from the raw bytes (strings and comments included): it
// starts at a letter or "_" that does not continue a word, so every line on
// which a name is an identifier in code is listed under it. Lists only
// grow: a line that lost a name since stays listed, and readers test each
// listed line again. Memory: one entry per (name, line) pair.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::text {

class WordPostings {
 public:
  WordPostings() = default;
  // An empty prefix lists nothing.
  WordPostings(const Lines& lines, std::string_view prefix);
  // Every word is listed.
  struct AllWords {};
  WordPostings(const Lines& lines, AllWords);

  // The listed lines of the word, ascending; the span stays valid until the
  // word's list next grows.
  std::span<const std::size_t> linesOf(std::string_view word) const;
  std::span<const std::size_t> linesOf(std::string_view word, std::size_t from, std::size_t to) const;
  // The list itself (never null: an absent word has an empty one); its
  // address is stable for the life of this object.
  const std::vector<std::size_t>* listOf(std::string_view word) const;

  // Lists line li under each indexed word of text; true when a list grew.
  bool noteLine(std::size_t li, std::string_view text);
  // After lines came or went: every listed line takes its new number,
  // moved[old], and a line numbered `gone` there leaves every list. The
  // numbers must keep their order.
  void renumber(const std::vector<std::size_t>& moved, std::size_t gone);

  using Map = std::unordered_map<std::string, std::vector<std::size_t>, TextHash, std::equal_to<>>;
  const Map& all() const { return lines_; }

 private:
  template <class Add>
  void forEachIndexed(std::string_view text, Add&& add) const;

  std::string prefix_;
  bool allWords_ = false;
  Map lines_;
  std::vector<std::size_t> none_;
};

}  // namespace mordwyn::decompiler::text

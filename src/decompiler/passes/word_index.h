// Which lines mention which names, so that a pass can visit the lines of
// one name instead of every line of its scope.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

// Built from the words of each line read as raw bytes (strings and comments
// included), with the word rule of the identifier helpers: a word starts at
// a letter or "_" that does not continue a word. Any line on which a name
// is an identifier in code is therefore listed under that name. Lines that
// lost the name since are harmless: callers test each listed line again.
class WordIndex {
 public:
  // Only generated register and snapshot names of the prefix are listed.
  WordIndex(const text::Lines& lines, std::string_view prefix);
  // Every word is listed.
  explicit WordIndex(const text::Lines& lines);

  // The listed lines of `name` in [from, to), in order.
  std::vector<std::size_t> linesIn(std::string_view name, std::size_t from, std::size_t to) const;
  // The same lines without a copy; valid until the next add of this name.
  std::span<const std::size_t> mentions(std::string_view name, std::size_t from, std::size_t to) const;
  // Records that line now mentions name (kept in order).
  void add(std::string_view name, std::size_t line);

 private:
  template <class Keep>
  void build(const text::Lines& lines, Keep&& keep);

  std::unordered_map<std::string, std::vector<std::size_t>, text::TextHash, std::equal_to<>> lines_;
};

}  // namespace mordwyn::decompiler::passes

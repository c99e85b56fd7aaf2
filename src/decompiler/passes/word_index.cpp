/*
 * Scans each line once for words and keeps, per word, an ascending list of line numbers without
 * duplicates. Both lookups and later additions rely on that order for binary search, so whatever
 * changes the lists must preserve it.
 */
#include "decompiler/passes/word_index.h"

#include "decompiler/text/generated_names.h"

namespace mordwyn::decompiler::passes {

namespace {

bool isWordStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isWordByte(unsigned char c) { return isWordStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

WordIndex::WordIndex(const text::Lines& lines, std::string_view prefix) {
  build(lines, [prefix](std::string_view word) {
    return text::isGeneratedRegName(word, prefix) || text::isValSnapshotReg(word, prefix);
  });
}

WordIndex::WordIndex(const text::Lines& lines) {
  build(lines, [](std::string_view) { return true; });
}

template <class Keep>
void WordIndex::build(const text::Lines& lines, Keep&& keep) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    std::size_t x = 0;
    while (x < line.size()) {
      // A digit outside a word is skipped like any other byte, so "0x1F" lists "x1F"; bytes beyond
      // ASCII also separate words.
      if (!isWordStart(static_cast<unsigned char>(line[x]))) {
        ++x;
        continue;
      }
      std::size_t end = x + 1;
      while (end < line.size() && isWordByte(static_cast<unsigned char>(line[end]))) ++end;
      const std::string_view word = line.substr(x, end - x);
      if (keep(word)) {
        // The lookup takes the view itself; a string is built only for a word seen for the first
        // time.
        auto it = lines_.find(word);
        if (it == lines_.end()) it = lines_.emplace(std::string(word), std::vector<std::size_t>{}).first;
        // Lines are visited in ascending order, so a repeat on the same line can only match the
        // last entry.
        if (it->second.empty() || it->second.back() != i) it->second.push_back(i);
      }
      x = end;
    }
  }
}

// The result is a copy, so it stays usable while the caller adds names to the index.
std::vector<std::size_t> WordIndex::linesIn(std::string_view name, std::size_t from, std::size_t to) const {
  std::vector<std::size_t> out;
  const auto it = lines_.find(name);
  if (it == lines_.end() || from >= to) return out;
  const std::vector<std::size_t>& all = it->second;
  for (auto at = std::lower_bound(all.begin(), all.end(), from); at != all.end() && *at < to; ++at) out.push_back(*at);
  return out;
}

std::span<const std::size_t> WordIndex::mentions(std::string_view name, std::size_t from, std::size_t to) const {
  const auto it = lines_.find(name);
  if (it == lines_.end() || from >= to) return {};
  const std::vector<std::size_t>& all = it->second;
  const auto first = std::lower_bound(all.begin(), all.end(), from);
  const auto last = std::lower_bound(first, all.end(), to);
  return {first, last};
}

void WordIndex::add(std::string_view name, std::size_t line) {
  auto it = lines_.find(name);
  if (it == lines_.end()) it = lines_.emplace(std::string(name), std::vector<std::size_t>{}).first;
  std::vector<std::size_t>& all = it->second;
  // Inserts in place: adding 5 to 2, 9 gives 2, 5, 9, and adding 9 again changes nothing. The
  // insertion can move the list's storage, which ends spans handed out for this name.
  const auto at = std::lower_bound(all.begin(), all.end(), line);
  if (at == all.end() || *at != line) all.insert(at, line);
}

}  // namespace mordwyn::decompiler::passes

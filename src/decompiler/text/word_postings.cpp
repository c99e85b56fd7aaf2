#include "decompiler/text/word_postings.h"

#include <algorithm>

#include "decompiler/bytecode/identifier.h"
#include "decompiler/text/generated_names.h"

namespace mordwyn::decompiler::text {

template <class Add>
void WordPostings::forEachIndexed(std::string_view line, Add&& add) const {
  if (prefix_.empty()) return;
  const char first = prefix_[0];
  std::size_t x = 0;
  while (x < line.size()) {
    const auto c = static_cast<unsigned char>(line[x]);
    if (!bytecode::isIdentChar(c) || (c >= '0' && c <= '9')) {
      ++x;
      continue;
    }
    std::size_t end = x + 1;
    while (end < line.size() && bytecode::isIdentChar(static_cast<unsigned char>(line[end]))) ++end;
    if (line[x] == first) {
      const std::string_view word = line.substr(x, end - x);
      if (isGeneratedRegName(word, prefix_) || isValSnapshotReg(word, prefix_)) add(word);
    }
    x = end;
  }
}

WordPostings::WordPostings(const Lines& lines, std::string_view prefix) : prefix_(prefix) {
  for (std::size_t li = 0; li < lines.size(); ++li) {
    std::string_view last;
    std::vector<std::size_t>* list = nullptr;
    forEachIndexed(lines[li], [&](std::string_view word) {
      if (list == nullptr || word != last) {
        auto it = lines_.find(word);
        if (it == lines_.end()) it = lines_.emplace(std::string(word), std::vector<std::size_t>{}).first;
        list = &it->second;
        last = word;
      }
      if (list->empty() || list->back() != li) list->push_back(li);
    });
  }
}

const std::vector<std::size_t>* WordPostings::listOf(std::string_view word) const {
  const auto it = lines_.find(word);
  return it == lines_.end() ? &none_ : &it->second;
}

std::span<const std::size_t> WordPostings::linesOf(std::string_view word) const { return *listOf(word); }

std::span<const std::size_t> WordPostings::linesOf(std::string_view word, std::size_t from, std::size_t to) const {
  const std::vector<std::size_t>& all = *listOf(word);
  if (from >= to) return {};
  const auto first = std::lower_bound(all.begin(), all.end(), from);
  const auto last = std::lower_bound(first, all.end(), to);
  return {first, last};
}

bool WordPostings::noteLine(std::size_t li, std::string_view text) {
  bool grew = false;
  forEachIndexed(text, [&](std::string_view word) {
    auto it = lines_.find(word);
    if (it == lines_.end()) it = lines_.emplace(std::string(word), std::vector<std::size_t>{}).first;
    std::vector<std::size_t>& list = it->second;
    const auto at = std::lower_bound(list.begin(), list.end(), li);
    if (at != list.end() && *at == li) return;
    list.insert(at, li);
    grew = true;
  });
  return grew;
}

}  // namespace mordwyn::decompiler::text

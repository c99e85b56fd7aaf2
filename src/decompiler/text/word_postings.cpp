#include "decompiler/text/word_postings.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "decompiler/bytecode/identifier.h"
#include "decompiler/text/generated_names.h"

namespace mordwyn::decompiler::text {

namespace {

// Byte classes of the word scan: 0 ends a word, 1 continues one (a digit),
// 2 starts or continues one.
constexpr std::array<unsigned char, 256> wordClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (int c = 0; c < 256; ++c)
    if (bytecode::isIdentChar(static_cast<unsigned char>(c))) classes[static_cast<std::size_t>(c)] = c >= '0' && c <= '9' ? 1 : 2;
  return classes;
}();

constexpr std::size_t noNumber = static_cast<std::size_t>(-1);
constexpr std::size_t maxDirectNumber = 4096;

// The register number of a plain generated name (digits only, no leading
// zero, below maxDirectNumber), or noNumber: such names own a slot by
// number, every other word is found by hashing.
std::size_t directNumber(std::string_view word, std::size_t prefixSize) {
  const std::size_t digits = word.size() - prefixSize;
  if (digits > 4 || (digits > 1 && word[prefixSize] == '0')) return noNumber;
  std::size_t number = 0;
  for (std::size_t k = prefixSize; k < word.size(); ++k) {
    if (word[k] < '0' || word[k] > '9') return noNumber;
    number = number * 10 + static_cast<std::size_t>(word[k] - '0');
  }
  return number < maxDirectNumber ? number : noNumber;
}

}  // namespace

template <class Add>
void WordPostings::forEachIndexed(std::string_view line, Add&& add) const {
  if (allWords_) {
    const std::size_t n = line.size();
    std::size_t x = 0;
    while (x < n) {
      const unsigned char c = wordClasses[static_cast<unsigned char>(line[x])];
      if (c != 2) {
        // A digit run that a letter continues is no word's start.
        if (c == 0) {
          ++x;
          continue;
        }
        while (x < n && wordClasses[static_cast<unsigned char>(line[x])] == 1) ++x;
        continue;
      }
      std::size_t end = x + 1;
      while (end < n && wordClasses[static_cast<unsigned char>(line[end])] != 0) ++end;
      add(line.substr(x, end - x));
      x = end;
    }
    return;
  }
  if (prefix_.empty()) return;
  const char first = prefix_[0];
  if (wordClasses[static_cast<unsigned char>(first)] != 2) return;  // no word starts with it
  const char* const data = line.data();
  const std::size_t n = line.size();
  const auto classAt = [data](std::size_t at) { return wordClasses[static_cast<unsigned char>(data[at])]; };
  // Only words that start with the prefix's first byte count, so the scan
  // jumps from one such byte to the next. A word starts at the first letter
  // or "_" of a run of identifier bytes: a hit is one only when the bytes
  // before it in its run are digits.
  std::size_t x = 0;
  while (x < n) {
    const void* hit = std::memchr(data + x, first, n - x);
    if (hit == nullptr) return;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    std::size_t start = at;
    while (start > x && classAt(start - 1) != 0) --start;
    while (start < at && classAt(start) == 1) ++start;
    std::size_t end = at + 1;
    while (end < n && classAt(end) != 0) ++end;
    if (start == at) {
      const std::string_view word(data + at, end - at);
      if (isGeneratedRegName(word, prefix_) || isValSnapshotReg(word, prefix_)) add(word);
    }
    x = end;
  }
}

WordPostings::WordPostings(const Lines& lines, AllWords) : allWords_(true) {
  for (std::size_t li = 0; li < lines.size(); ++li) {
    forEachIndexed(lines[li], [&](std::string_view word) {
      auto it = lines_.find(word);
      if (it == lines_.end()) it = lines_.emplace(std::string(word), std::vector<std::size_t>{}).first;
      if (it->second.empty() || it->second.back() != li) it->second.push_back(li);
    });
  }
}

WordPostings::WordPostings(const Lines& lines, std::string_view prefix) : prefix_(prefix) {
  // Most words are register names: their lists are found by number instead
  // of hashing the word each time (map nodes never move).
  std::vector<std::vector<std::size_t>*> byNumber;
  const auto listFor = [&](std::string_view word) {
    const std::size_t number = directNumber(word, prefix_.size());
    if (number < byNumber.size() && byNumber[number] != nullptr) return byNumber[number];
    auto it = lines_.find(word);
    if (it == lines_.end()) it = lines_.emplace(std::string(word), std::vector<std::size_t>{}).first;
    if (number != noNumber) {
      if (number >= byNumber.size()) byNumber.resize(number + 1, nullptr);
      byNumber[number] = &it->second;
    }
    return &it->second;
  };
  for (std::size_t li = 0; li < lines.size(); ++li) {
    std::string_view last;
    std::vector<std::size_t>* list = nullptr;
    forEachIndexed(lines[li], [&](std::string_view word) {
      if (list == nullptr || word != last) {
        list = listFor(word);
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

void WordPostings::renumber(const std::vector<std::size_t>& moved, std::size_t gone) {
  for (auto& [word, list] : lines_) {
    std::size_t kept = 0;
    for (const std::size_t li : list) {
      const std::size_t to = li < moved.size() ? moved[li] : gone;
      if (to != gone) list[kept++] = to;
    }
    list.resize(kept);
  }
}

}  // namespace mordwyn::decompiler::text

#include "decompiler/text/reserved_words.h"

#include <algorithm>

#include "decompiler/text/code_words.h"

namespace mordwyn::decompiler::text {

namespace {

// Line numbers are kept in 32 bits: a document of 2^32 lines would not fit
// in memory.
std::uint32_t lineNumber(std::size_t li) { return static_cast<std::uint32_t>(li); }

}  // namespace

ReservedWords::ReservedWords(const Lines& lines, std::string_view prefix, const EmbeddedText* embedded)
    : prefix_(prefix), embedded_(embedded), edited_(lines.size(), false) {
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const std::string_view line = lines[li];
    if (embedded_ != nullptr && embedded_->embeds(line)) continue;
    // Repeats of a word on one line mostly follow each other closely.
    std::string_view last;
    Entry* entry = nullptr;
    code_words::forEachReservedWord(line, prefix_, [&](std::string_view word) {
      if (entry == nullptr || word != last) {
        auto it = words_.find(word);
        if (it == words_.end()) it = words_.emplace(std::string(word), Entry{}).first;
        entry = &it->second;
        last = word;
      }
      if (entry->lines.empty() || entry->lines.back() != lineNumber(li)) entry->lines.push_back(lineNumber(li));
    });
  }
}

bool ReservedWords::listedIn(const std::vector<std::uint32_t>& lines, std::size_t from, std::size_t to) {
  if (from >= to) return false;
  const auto it = std::lower_bound(lines.begin(), lines.end(), from,
                                   [](std::uint32_t line, std::size_t want) { return line < want; });
  return it != lines.end() && *it < to;
}

bool ReservedWords::stoodAt(std::string_view word, Mark mark) const {
  const auto it = words_.find(word);
  if (it == words_.end() || mark < it->second.since) return false;
  const std::vector<Mark>& flips = it->second.flips;
  const auto after = std::upper_bound(flips.begin(), flips.end(), mark);
  return (after - flips.begin()) % 2 == 0;
}

bool ReservedWords::standsIn(std::string_view word, std::size_t from, std::size_t to) const {
  const auto it = words_.find(word);
  return it != words_.end() && listedIn(it->second.lines, from, to);
}

void ReservedWords::lineWords(std::string_view line, std::vector<std::string_view>& into) const {
  into.clear();
  if (embedded_ != nullptr && embedded_->embeds(line)) return;
  code_words::forEachReservedWord(line, prefix_, [&](std::string_view word) { into.push_back(word); });
  std::sort(into.begin(), into.end());
  into.erase(std::unique(into.begin(), into.end()), into.end());
}

void ReservedWords::add(std::string_view word, std::size_t li) {
  auto it = words_.find(word);
  if (it == words_.end()) {
    it = words_.emplace(std::string(word), Entry{}).first;
    it->second.since = clock_;
    if (sorted_) sorted_->insert(it->first);
  } else if (it->second.lines.empty()) {
    it->second.flips.push_back(clock_);
  }
  std::vector<std::uint32_t>& lines = it->second.lines;
  const auto at = std::lower_bound(lines.begin(), lines.end(), lineNumber(li));
  if (at == lines.end() || *at != lineNumber(li)) lines.insert(at, lineNumber(li));
}

void ReservedWords::remove(std::string_view word, std::size_t li) {
  const auto it = words_.find(word);
  if (it == words_.end()) return;
  std::vector<std::uint32_t>& lines = it->second.lines;
  const auto at = std::lower_bound(lines.begin(), lines.end(), lineNumber(li));
  if (at == lines.end() || *at != lineNumber(li)) return;
  lines.erase(at);
  noteEmptied(it->second);
}

void ReservedWords::noteEmptied(Entry& e) {
  if (e.lines.empty()) e.flips.push_back(clock_);
}

void ReservedWords::noteEdit(std::size_t li, std::string was) {
  if (li >= edited_.size() || edited_[li]) return;
  edited_[li] = true;
  pending_.emplace_back(lineNumber(li), std::move(was));
}

void ReservedWords::settle(const Lines& lines) {
  for (auto& [li, was] : pending_) {
    edited_[li] = false;
    ++clock_;
    lineWords(was, was_);
    lineWords(lines[li], now_);
    // Both lists are sorted: one merge finds the words that went and came.
    std::size_t a = 0, b = 0;
    while (a < was_.size() || b < now_.size()) {
      if (b == now_.size() || (a < was_.size() && was_[a] < now_[b])) {
        remove(was_[a++], li);
      } else if (a == was_.size() || now_[b] < was_[a]) {
        add(now_[b++], li);
      } else {
        ++a;
        ++b;
      }
    }
  }
  pending_.clear();
}

void ReservedWords::renumber(const std::vector<std::size_t>& moved, std::size_t gone, std::size_t size) {
  ++clock_;
  edited_.assign(size, false);
  for (auto& [word, entry] : words_) {
    if (entry.lines.empty()) continue;
    std::size_t kept = 0;
    for (const std::uint32_t li : entry.lines) {
      const std::size_t to = li < moved.size() ? moved[li] : gone;
      if (to != gone) entry.lines[kept++] = lineNumber(to);
    }
    entry.lines.resize(kept);
    noteEmptied(entry);
  }
}

void ReservedWords::addLine(std::size_t li, std::string_view text) {
  ++clock_;
  lineWords(text, now_);
  for (const std::string_view word : now_) add(word, li);
}

const std::set<std::string_view>& ReservedWords::sortedKeys() const {
  if (!sorted_) {
    sorted_.emplace();
    for (const auto& [word, entry] : words_) sorted_->insert(word);
  }
  return *sorted_;
}

}  // namespace mordwyn::decompiler::text

/*
 * Builds an inverted index from word to ascending line numbers and keeps it in step with the text
 * by deferring work. An edit only stores the line's old text and marks the line in a counting
 * tree; settling later compares old and new words and moves the difference through add and remove.
 * Until then a query skips marked lines in the lists and searches their present text instead. Each
 * settled line, renumbering and added line advances one clock, whose values date the comings and
 * goings from which past marks are answered. Queries are const yet may settle lines, so references
 * into the lists or the shared buffers do not outlast the next call.
 */
#include "decompiler/text/reserved_words.h"

#include <algorithm>
#include <array>

#include "decompiler/text/code_words.h"

namespace mordwyn::decompiler::text {

namespace {

// Line numbers are kept in 32 bits: a document of 2^32 lines would not fit
// in memory.
std::uint32_t lineNumber(std::size_t li) { return static_cast<std::uint32_t>(li); }

}  // namespace

ReservedWords::ReservedWords(const Lines& lines, std::string_view prefix, const EmbeddedText* embedded)
    : prefix_(prefix), embedded_(embedded), editSlot_(lines.size(), 0), editCounts_(lines.size() + 1, 0) {
  // Most words are repeats of a few (keywords, "self", the locals in use):
  // a small table of the words last met, by a hash of a few of their bytes,
  // finds those without hashing the whole word (map nodes never move).
  struct Recent {
    std::string_view word;  // the map's key
    Entry* entry = nullptr;
  };
  std::array<Recent, 256> recent{};
  // About one distinct word for every few lines: the table grows seldom.
  words_.reserve(lines.size() / 2);
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const std::string_view line = lines[li];
    if (embeds(line)) continue;
    code_words::forEachReservedWord(line, prefix_, [&](std::string_view word) {
      const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(word[k]); };
      // A clash of two words in one slot costs only a map lookup, since the slot's word is
      // compared in full.
      Recent& slot = recent[(word.size() * 7 + byte(0) * 31 + byte(word.size() - 1) + byte(word.size() / 2) * 3) & 255];
      if (slot.entry == nullptr || slot.word != word) {
        auto it = words_.find(word);
        if (it == words_.end()) it = words_.emplace(std::string(word), Entry{}).first;
        slot = Recent{it->first, &it->second};
      }
      std::vector<std::uint32_t>& list = slot.entry->lines;
      // Lines are read in ascending order, so looking at the last number is enough to list a line
      // once however often it repeats the word.
      if (list.empty() || list.back() != lineNumber(li)) list.push_back(lineNumber(li));
    });
  }
}

bool ReservedWords::readIn(const std::vector<std::uint32_t>& lines, std::size_t from, std::size_t to) const {
  if (from >= to) return false;
  auto it = std::lower_bound(lines.begin(), lines.end(), from,
                             [](std::uint32_t line, std::size_t want) { return line < want; });
  // A marked line is listed under its old words, so it proves nothing about the present text.
  for (; it != lines.end() && *it < to; ++it)
    if (editSlot_[*it] == 0) return true;
  return false;
}

std::size_t ReservedWords::editedBelow(std::size_t to) const {
  std::size_t count = 0;
  for (std::size_t i = std::min(to, editCounts_.size() - 1); i > 0; i &= i - 1) count += editCounts_[i];
  return count;
}

// With 8 lines of which 2 and 5 are edited, k = 2 passes entry 4 (count 1, leaving k = 1), stops
// before entry 6, passes entry 5 (count 0) and returns 5. There must be at least k edited lines.
std::size_t ReservedWords::kthEdited(std::size_t k) const {
  // Down the tree: the largest line number whose count stays below k.
  std::size_t at = 0;
  std::size_t step = 1;
  while (step * 2 < editCounts_.size()) step *= 2;
  for (; step > 0; step /= 2)
    if (at + step < editCounts_.size() && editCounts_[at + step] < k) {
      at += step;
      k -= editCounts_[at];
    }
  return at;  // the k-th edited line is line `at` (entries are one-based)
}

void ReservedWords::countEdited(std::size_t li, int delta) const {
  editedCount_ = delta > 0 ? editedCount_ + 1 : editedCount_ - 1;
  for (std::size_t i = li + 1; i < editCounts_.size(); i += i & (~i + 1))
    editCounts_[i] = static_cast<std::uint32_t>(static_cast<int>(editCounts_[i]) + delta);
}

void ReservedWords::recount() const {
  editCounts_.assign(editSlot_.size() + 1, 0);
  editedCount_ = 0;
  for (std::size_t li = 0; li < editSlot_.size(); ++li)
    if (editSlot_[li] != 0) {
      editCounts_[li + 1] += 1;
      ++editedCount_;
    }
  // Each entry passes its count up to the next one covering it.
  for (std::size_t i = 1; i < editCounts_.size(); ++i)
    if (const std::size_t up = i + (i & (~i + 1)); up < editCounts_.size()) editCounts_[up] += editCounts_[i];
}

const std::vector<std::uint32_t>& ReservedWords::editedIn(const Lines& lines, std::size_t from, std::size_t to) const {
  // Reading an edited line again costs about as much as a few searches of
  // it: once the queries have searched the edited lines some times over,
  // they are all read again (so the searches cost at most a few readings).
  constexpr std::size_t searchesPerReading = 4;
  constexpr std::size_t freeSearches = 256;
  searched_.clear();
  if (editedCount_ == 0) return searched_;
  const std::size_t before = editedBelow(from);
  const std::size_t count = editedBelow(to) - before;
  // With 10 edited lines the limit is 4 * 10 + 256 = 296 searches; the query that would pass it
  // settles everything and gets the empty list.
  if (searches_ + count > searchesPerReading * editedCount_ + freeSearches) {
    settle(lines, 0, editSlot_.size());
    return searched_;
  }
  searches_ += count;
  for (std::size_t k = 1; k <= count; ++k) searched_.push_back(lineNumber(kthEdited(before + k)));
  return searched_;
}

ReservedWords::Mark ReservedWords::mark(const Lines& lines) const {
  // A line left pending would be settled at a later clock value, and the words it brought in
  // before the mark would then seem to have come after it.
  settle(lines, 0, lines.size());
  return clock_;
}

bool ReservedWords::stoodAt(std::string_view word, Mark mark) const {
  const auto it = words_.find(word);
  if (it == words_.end() || mark < it->second.since) return false;
  const std::vector<Mark>& flips = it->second.flips;
  const auto after = std::upper_bound(flips.begin(), flips.end(), mark);
  // An even number of flips up to the mark means present. With since 0 and flips {3, 7}, marks 0
  // to 2 give true, 3 to 6 false, and 7 onward true.
  return (after - flips.begin()) % 2 == 0;
}

bool ReservedWords::standsIn(const Lines& lines, std::string_view word, std::size_t from, std::size_t to) const {
  to = std::min(to, lines.size());
  if (from >= to) return false;
  // This comes before the lookup because it may settle lines, which changes the lists and can add
  // the word itself.
  const std::vector<std::uint32_t>& edited = editedIn(lines, from, to);
  if (const auto it = words_.find(word); it != words_.end() && readIn(it->second.lines, from, to)) return true;
  for (const std::uint32_t li : edited) {
    const std::string_view line = lines[li];
    if (line.find(word) == std::string_view::npos || embeds(line)) continue;
    bool found = false;
    code_words::forEachReservedWord(line, prefix_, [&](std::string_view w) { found = found || w == word; });
    if (found) return true;
  }
  return false;
}

void ReservedWords::lineWords(std::string_view line, std::vector<std::string_view>& into) const {
  into.clear();
  if (embeds(line)) return;
  code_words::forEachReservedWord(line, prefix_, [&](std::string_view word) { into.push_back(word); });
  std::sort(into.begin(), into.end());
  into.erase(std::unique(into.begin(), into.end()), into.end());
}

void ReservedWords::add(std::string_view word, std::size_t li) const {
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

void ReservedWords::remove(std::string_view word, std::size_t li) const {
  const auto it = words_.find(word);
  if (it == words_.end()) return;
  std::vector<std::uint32_t>& lines = it->second.lines;
  const auto at = std::lower_bound(lines.begin(), lines.end(), lineNumber(li));
  if (at == lines.end() || *at != lineNumber(li)) return;
  // The entry stays in the map even when its list empties: its history is still needed, and the
  // sorted set holds views of the map's keys.
  lines.erase(at);
  noteEmptied(it->second);
}

void ReservedWords::noteEmptied(Entry& e) const {
  if (e.lines.empty()) e.flips.push_back(clock_);
}

void ReservedWords::noteEdit(std::size_t li, std::string was) {
  // A second edit before settling keeps the first old text, because that is the text whose words
  // the lists still hold.
  if (li >= editSlot_.size() || editSlot_[li] != 0) return;
  oldTexts_.push_back(std::move(was));
  editSlot_[li] = static_cast<std::uint32_t>(oldTexts_.size());
  countEdited(li, +1);
}

void ReservedWords::settle(const Lines& lines, std::size_t from, std::size_t to) const {
  to = std::min(to, editSlot_.size());
  const std::size_t before = editedBelow(from);
  // Each settled line drops out of the count, so the next one is again number before + 1.
  while (editedBelow(to) > before) {
    const std::size_t li = kthEdited(before + 1);
    std::string& was = oldTexts_[editSlot_[li] - 1];
    editSlot_[li] = 0;
    countEdited(li, -1);
    // Advancing first dates the changes after every mark already taken, so those marks still see
    // the words as they were.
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
    // Frees the text but keeps its place, since other slots index into oldTexts_; was_ holds views
    // into it, so this follows the merge.
    std::string().swap(was);
  }
  if (editedCount_ == 0) {
    oldTexts_.clear();
    searches_ = 0;
  }
}

void ReservedWords::renumber(const std::vector<std::size_t>& moved, std::size_t gone, std::size_t size) {
  ++clock_;
  for (auto& [word, entry] : words_) {
    // A word already gone must not get another flip, which would make it count as present again.
    if (entry.lines.empty()) continue;
    std::size_t kept = 0;
    for (const std::uint32_t li : entry.lines) {
      const std::size_t to = li < moved.size() ? moved[li] : gone;
      // Compacts in place; as the new numbers keep their order, the list stays ascending. With
      // moved = {0, gone, 1}, {0, 1, 2} becomes {0, 1}.
      if (to != gone) entry.lines[kept++] = lineNumber(to);
    }
    entry.lines.resize(kept);
    noteEmptied(entry);
  }
  // The edited lines keep their old texts under their new numbers.
  std::vector<std::uint32_t> slots(size, 0);
  for (std::size_t li = 0; li < editSlot_.size(); ++li) {
    if (editSlot_[li] == 0) continue;
    const std::size_t to = li < moved.size() ? moved[li] : gone;
    if (to != gone && to < size) {
      slots[to] = editSlot_[li];
    } else {
      std::string().swap(oldTexts_[editSlot_[li] - 1]);
    }
  }
  editSlot_ = std::move(slots);
  recount();
  if (editedCount_ == 0) oldTexts_.clear();
}

void ReservedWords::addLine(std::size_t li, std::string_view text) {
  ++clock_;
  lineWords(text, now_);
  // The line goes straight into the lists without being marked as edited, so li must already be a
  // number in the renumbered document.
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

#include "decompiler/text/reserved_snapshot.h"

#include <algorithm>

#include "decompiler/text/code_words.h"

namespace mordwyn::decompiler::text {

namespace {

// Readings of the whole text the questions may spend before every word is
// indexed: a search is far cheaper than the word walk an index needs, and
// reading a line the word stands on costs about as much as indexing it.
constexpr std::size_t searchReadings = 16;

}  // namespace

ReservedSnapshot::ReservedSnapshot(const Lines& lines, std::string_view prefix, const EmbeddedText* embedded)
    : prefix_(prefix) {
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 1;
  text_.reserve(size);
  starts_.reserve(lines.size() + 1);
  for (const std::string& line : lines) {
    starts_.push_back(text_.size());
    if (embedded == nullptr || !embedded->embeds(line)) text_ += line;
    text_ += '\n';
  }
  starts_.push_back(text_.size());
}

std::string_view ReservedSnapshot::line(std::size_t k) const {
  return std::string_view(text_).substr(starts_[k], starts_[k + 1] - starts_[k] - 1);
}

bool ReservedSnapshot::lineHolds(std::size_t k, std::string_view word) const {
  bool found = false;
  code_words::forEachReservedWord(line(k), prefix_, [&](std::string_view w) { found = found || w == word; });
  return found;
}

void ReservedSnapshot::indexAll() {
  all_.emplace();
  for (std::size_t k = 0; k + 1 < starts_.size(); ++k)
    code_words::forEachReservedWord(line(k), prefix_, [&](std::string_view w) {
      if (!all_->contains(w)) all_->emplace(w);
    });
}

bool ReservedSnapshot::contains(std::string_view word) {
  if (all_) return all_->contains(word);
  // Only a word of word bytes that starts with a word start is ever one.
  if (word.empty() || !code_words::isWordStart(static_cast<unsigned char>(word.front())) ||
      !std::all_of(word.begin(), word.end(), [](char c) { return code_words::isWordByte(static_cast<unsigned char>(c)); }))
    return false;
  if (work_ > searchReadings * text_.size()) {
    indexAll();
    return all_->contains(word);
  }
  const std::string_view text = text_;
  work_ += text.size();
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    // A word the walk reports is never preceded by a word start nor
    // followed by a word byte (a digit may precede it: "2x" walks as "x").
    const std::size_t end = at + word.size();
    if ((at > 0 && code_words::isWordStart(static_cast<unsigned char>(text[at - 1]))) ||
        (end < text.size() && code_words::isWordByte(static_cast<unsigned char>(text[end]))))
      continue;
    const std::size_t k =
        static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) -
                                 starts_.begin()) - 1;
    work_ += starts_[k + 1] - starts_[k];
    if (lineHolds(k, word)) return true;
    at = starts_[k + 1] - 1;  // the rest of the line is read
  }
  return false;
}

}  // namespace mordwyn::decompiler::text

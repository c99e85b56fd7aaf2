/*
 * Keeps lines of text together with facts read from each, and derives parent links and three
 * indent trees from those facts, so that questions about blocks, statements and headers need no
 * rereading. An edit updates the line and its facts first, and derive() runs again when the layout
 * may have changed. The word, local and reserved-word indexes are built on first request, then
 * either kept in step with edits or dropped to be built anew. Wherever the edit log is cleared,
 * layoutRevision_ goes up, since marks into the old log no longer mean anything.
 */
#include "decompiler/text/line_document.h"

#include <algorithm>
#include <utility>

#include "common/unicode.h"
#include "decompiler/text/function_header.h"
#include "decompiler/text/header_extent.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::text {

// The trees get empty lists only because IndentTree has no default constructor; rebuild() replaces
// them.
LineDocument::LineDocument(Lines lines, std::string_view prefix, const EmbeddedText* embedded)
    : lines_(std::move(lines)),
      prefix_(prefix),
      blockIndents_(std::vector<std::ptrdiff_t>{}),
      statementIndents_(std::vector<std::ptrdiff_t>{}),
      headerIndents_(std::vector<std::ptrdiff_t>{}),
      embedded_(embedded) {
  rebuild();
}

LineDocument::LineFacts LineDocument::read(std::string_view line) {
  LineFacts f;
  const std::size_t k = indentOf(line);
  const std::string_view text = line.substr(k);
  // The indent is spaces, so the line and its text trim alike.
  const std::string_view trimmed = trimLineText(text);
  f.indent = static_cast<std::uint32_t>(k);
  f.empty = line.empty();
  f.statement = readStatement(line, trimmed);
  f.blank = f.statement.kind == StatementKind::blank;
  // Comment lines get no parent and are nobody's parent, yet they still count in the block tree,
  // which leaves out only blank lines.
  f.passedOver = f.blank || trimmed.starts_with("--");
  f.closes = isCloseBlock(text);
  // The plain search for the word spares most lines the full header scan.
  f.functionHeader = k < line.size() && findText(text, "function") != std::string_view::npos && holdsFunctionHeader(trimmed);
  return f;
}

std::ptrdiff_t LineDocument::blockValue(std::size_t li) const {
  return facts_[li].blank ? IndentTree::ignored : static_cast<std::ptrdiff_t>(facts_[li].indent);
}

// Doubling the indent leaves room to rank a closing line just after an ordinary one: at indent 4
// they are 8 and 9. A search for values below 9 then stops at an ordinary line there, passes a
// closing one, and stops at anything shallower.
std::ptrdiff_t LineDocument::statementValue(std::size_t li) const {
  if (facts_[li].empty) return IndentTree::ignored;
  return 2 * static_cast<std::ptrdiff_t>(facts_[li].indent) + (facts_[li].closes ? 1 : 0);
}

std::ptrdiff_t LineDocument::headerValue(std::size_t li) const {
  return facts_[li].functionHeader ? static_cast<std::ptrdiff_t>(facts_[li].indent) : IndentTree::ignored;
}

void LineDocument::rebuild() {
  const std::size_t n = lines_.size();
  facts_.resize(n);
  for (std::size_t li = 0; li < n; ++li) facts_[li] = read(lines_[li]);
  derive();
}

// Reads facts_ and not the text, so the facts must be current for every line before this runs.
void LineDocument::derive() {
  const std::size_t n = lines_.size();
  braceDepths_.clear();
  parent_.assign(n, none);
  // Earlier lines that may still be some later line's parent: indents
  // strictly increasing from the bottom.
  std::vector<std::pair<std::size_t, std::size_t>> open;  // (indent, line)
  for (std::size_t li = 0; li < n; ++li) {
    if (facts_[li].passedOver) continue;
    const std::size_t k = facts_[li].indent;
    while (!open.empty() && open.back().first >= k) open.pop_back();
    if (!open.empty()) parent_[li] = open.back().second;
    open.emplace_back(k, li);
  }
  blockIndents_ = IndentTree(n, [this](std::size_t li) { return blockValue(li); });
  statementIndents_ = IndentTree(n, [this](std::size_t li) { return statementValue(li); });
  headerIndents_ = IndentTree(n, [this](std::size_t li) { return headerValue(li); });
}

Lines LineDocument::take() {
  Lines out = std::move(lines_);
  // A moved-from vector has no promised content; clearing it makes the document a valid empty one
  // before rebuild().
  lines_.clear();
  words_.reset();
  allWords_.reset();
  locals_.reset();
  reserved_.reset();
  edits_.clear();
  ++layoutRevision_;
  rebuild();
  return out;
}

// n is the indent of the block's body. A closing line such as "end" is itself the result, but an
// "until" line belongs to the block, so the result is then the line after its whole statement,
// whose condition may span lines. With n at 0 or less no line can be shallower, and the block runs
// to the end.
std::size_t LineDocument::blockEnd(std::size_t i, std::ptrdiff_t n) const {
  const std::size_t end = size();
  if (n <= 0) return end;
  const std::size_t j = firstLineBelow(i + 1, n);
  if (j >= end) return end;
  if (blockIndents_.value(j) == n - 4 && facts_[j].statement.kind == StatementKind::untilLine)
    return statementEnd(j, static_cast<std::size_t>(n - 4));
  return j;
}

std::size_t LineDocument::firstLineBelow(std::size_t from, std::ptrdiff_t n) const {
  return std::min(blockIndents_.firstBelow(from, n), size());
}

std::size_t LineDocument::statementEnd(std::size_t i, std::size_t n) const {
  return statementIndents_.firstBelow(i + 1, 2 * static_cast<std::ptrdiff_t>(n) + 1);
}

// Steps back one by one only over blank and comment lines; from the first other line the parent
// links lead up. The result is none when no ancestor lies within the bound.
std::size_t LineDocument::previousLineWithin(std::size_t from, std::size_t bound) const {
  std::size_t li = std::min(from, size());
  while (li > 0) {
    --li;
    if (facts_[li].passedOver) continue;
    // Every line between a deeper line and its parent is deeper still.
    while (li != none && facts_[li].indent > bound) li = parent_[li];
    return li;
  }
  return none;
}

std::size_t LineDocument::headerFirstLine(std::size_t h) const {
  if (h >= size()) return h;
  // Only a closing line can end a header over several lines.
  if (!facts_[h].closes) return h;
  const std::size_t n = facts_[h].indent;
  if (!opensBlockBody(lines_[h])) return h;
  std::size_t first = h;
  // Walks back through the closing lines at the header's own indent. A line at another indent, or
  // one that already opens a body, shows that h stands alone.
  while (facts_[first].closes) {
    const std::size_t before = previousLineWithin(first, n);
    if (before == none || facts_[before].indent != n || opensBlockBody(lines_[before])) return h;
    first = before;
  }
  return first != h && opensBlockHeader(std::string_view(lines_[first]).substr(n)) ? first : h;
}

std::size_t LineDocument::headerLastLine(std::size_t i) const {
  if (i >= size()) return i;
  const std::size_t n = facts_[i].indent;
  // Blank lines never stand in the tree; markers do and are passed over by the rule.
  return detail::headerLastLineBy(lines_, i, n, [this, n](std::size_t from) {
    // firstBelow is strict, so n + 1 finds lines indented at most n.
    return blockIndents_.firstBelow(from, static_cast<std::ptrdiff_t>(n) + 1);
  });
}

bool LineDocument::anyFunctionHeader(std::size_t from, std::size_t to) const {
  // Lines without a header hold the ignored value, the largest there is, so searching below it
  // finds the next header at any indent.
  return from < to && headerIndents_.firstBelow(from, IndentTree::ignored) < std::min(to, size());
}

std::size_t LineDocument::lastFunctionHeaderBelow(std::size_t before, std::size_t n) const {
  const std::size_t h = headerIndents_.lastBelow(before, static_cast<std::ptrdiff_t>(n));
  return h < size() ? h : none;
}

// The line must exist. A true result means the layout may have changed, and the caller must then
// raise layoutRevision_ and call derive().
bool LineDocument::write(std::size_t li, std::string text) {
  const LineFacts was = facts_[li];
  // Must come before the text and facts change, because the index is handed the document and the
  // old line has to be still in it. addLine follows once both are new.
  if (locals_) locals_->removeLine(*this, li);
  std::string old = std::exchange(lines_[li], std::move(text));
  if (reserved_) reserved_->noteEdit(li, std::move(old));
  const LineFacts now = read(lines_[li]);
  facts_[li] = now;
  if (now.statement.braces != was.statement.braces) braceDepths_.clear();
  if (locals_) locals_->addLine(*this, li);
  // Bounds the log: 100 lines allow 4096 entries, 2000 lines allow 8000.
  if (edits_.size() >= std::max<std::size_t>(4096, 4 * size())) {
    edits_.clear();
    ++layoutRevision_;
  }
  edits_.push_back(li);
  if (words_ && words_->noteLine(li, lines_[li])) ++wordsRevision_;
  if (allWords_) allWords_->noteLine(li, lines_[li]);
  // The "until" test feeds no tree, but blockEnd depends on it, so a change there counts as one of
  // layout.
  return now.indent != was.indent || now.blank != was.blank || now.passedOver != was.passedOver ||
         now.functionHeader != was.functionHeader || now.closes != was.closes || now.empty != was.empty ||
         (now.statement.kind == StatementKind::untilLine) != (was.statement.kind == StatementKind::untilLine);
}

void LineDocument::setLine(std::size_t li, std::string text) {
  if (li >= size()) return;
  if (write(li, std::move(text))) {
    ++layoutRevision_;
    derive();
  }
}

void LineDocument::setLines(std::vector<std::pair<std::size_t, std::string>> texts) {
  bool moved = false;
  // write() stands left of the "||" so that it runs for every pair, even after an earlier one has
  // moved the layout. The derived structures are rebuilt once, after the last.
  for (auto& [li, text] : texts)
    if (li < size()) moved = write(li, std::move(text)) || moved;
  if (moved) {
    ++layoutRevision_;
    derive();
  }
}

void LineDocument::replaceLines(std::size_t from, std::size_t to, Lines with) {
  from = std::min(from, size());
  to = std::clamp(to, from, size());
  if (reserved_) {
    // The reserved words keep their history for the marks taken.
    std::vector<std::size_t> moved(size(), none);
    for (std::size_t li = 0; li < size(); ++li)
      if (li < from || li >= to) moved[li] = li < from ? li : li - (to - from) + with.size();
    reserved_->renumber(moved, none, size() - (to - from) + with.size());
    for (std::size_t k = 0; k < with.size(); ++k) reserved_->addLine(from + k, with[k]);
  }
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.begin() + static_cast<std::ptrdiff_t>(to));
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(from), std::make_move_iterator(with.begin()),
                std::make_move_iterator(with.end()));
  words_.reset();
  allWords_.reset();
  locals_.reset();
  edits_.clear();
  ++layoutRevision_;
  rebuild();
}

// For callers that have already moved lines, facts and indexes to their new places; no text is
// read again.
void LineDocument::relaidOut() {
  edits_.clear();
  ++layoutRevision_;
  derive();
}

void LineDocument::removeLines(const std::vector<bool>& drop) {
  const std::size_t n = size();
  const bool indexed = words_ || allWords_ || locals_ || reserved_;
  std::vector<std::size_t> moved;  // old line -> new line, or none
  if (indexed) moved.assign(n, none);
  std::size_t kept = 0;
  for (std::size_t li = 0; li < n; ++li) {
    // A drop list shorter than the document keeps the lines past its end.
    if (li < drop.size() && drop[li]) continue;
    if (kept != li) {
      lines_[kept] = std::move(lines_[li]);
      facts_[kept] = facts_[li];
    }
    if (indexed) moved[li] = kept;
    ++kept;
  }
  // With nothing dropped, the revision and the edit log stay as they are.
  if (kept == n) return;
  lines_.resize(kept);
  facts_.resize(kept);
  if (words_) words_->renumber(moved, none);
  if (allWords_) allWords_->renumber(moved, none);
  if (locals_) locals_->renumber(moved, none);
  if (reserved_) reserved_->renumber(moved, none, kept);
  relaidOut();
}

// The pairs must be sorted by line, since one pass merges them. Each text goes before the old line
// of that number, even when that line is dropped, and texts for the same line keep their order.
void LineDocument::insertLines(std::vector<std::pair<std::size_t, std::string>> before, const std::vector<bool>& drop) {
  if (before.empty()) {
    removeLines(drop);
    return;
  }
  const std::size_t n = size();
  Lines lines;
  std::vector<LineFacts> facts;
  lines.reserve(n + before.size());
  facts.reserve(n + before.size());
  const bool indexed = words_ || allWords_ || locals_ || reserved_;
  std::vector<std::size_t> moved;  // old line -> new line
  if (indexed) moved.assign(n, none);
  std::vector<std::size_t> added;  // the inserted lines' new numbers
  added.reserve(before.size());
  std::size_t next = 0;
  // Runs to n inclusive so that a text numbered n lands after the last line; one with a larger
  // number is not inserted.
  for (std::size_t li = 0; li <= n; ++li) {
    for (; next < before.size() && before[next].first <= li; ++next) {
      added.push_back(lines.size());
      facts.push_back(read(before[next].second));
      lines.push_back(std::move(before[next].second));
    }
    if (li == n) break;
    if (li < drop.size() && drop[li]) continue;
    if (indexed) moved[li] = lines.size();
    facts.push_back(facts_[li]);
    lines.push_back(std::move(lines_[li]));
  }
  // The indexes below take added lines by their new numbers, so the new lines and facts must be in
  // place first.
  lines_ = std::move(lines);
  facts_ = std::move(facts);
  for (std::optional<WordPostings>* postings : {&words_, &allWords_}) {
    if (!*postings) continue;
    (*postings)->renumber(moved, none);
    for (const std::size_t li : added) (*postings)->noteLine(li, lines_[li]);
  }
  if (locals_) {
    locals_->renumber(moved, none);
    for (const std::size_t li : added) locals_->addLine(*this, li);
  }
  if (reserved_) {
    reserved_->renumber(moved, none, size());
    for (const std::size_t li : added) reserved_->addLine(li, lines_[li]);
  }
  relaidOut();
}

// Gives the depth before the line's own braces: line balances of +1, +1, -2 give 0, 1, 2, and the
// line after them 0. The sum never drops below zero, so a surplus closer does not lower later
// lines. The table is filled on the first call after it was cleared.
std::size_t LineDocument::braceDepth(std::size_t li) const {
  if (braceDepths_.size() != size()) {
    braceDepths_.resize(size());
    std::int64_t depth = 0;
    for (std::size_t k = 0; k < size(); ++k) {
      braceDepths_[k] = static_cast<std::uint32_t>(std::min<std::int64_t>(depth, UINT32_MAX));
      depth = std::max<std::int64_t>(0, depth + facts_[k].statement.braces);
    }
  }
  return li < braceDepths_.size() ? braceDepths_[li] : 0;
}

// The reference lasts until replaceLines() or take() resets the index.
const WordPostings& LineDocument::words() const {
  if (!words_) words_.emplace(lines_, prefix_);
  return *words_;
}

const WordPostings& LineDocument::allWords() const {
  if (!allWords_) allWords_.emplace(lines_, WordPostings::AllWords{});
  return *allWords_;
}

const ReservedWords& LineDocument::reservedWords() const {
  if (!reserved_) reserved_.emplace(lines_, prefix_, embedded_);
  return *reserved_;
}

const LocalDeclarations& LineDocument::locals() const {
  if (!locals_) locals_.emplace(*this);
  return *locals_;
}

// A mark is an earlier length of the log, and counts only while the log has not been cleared
// since. The span points into the log, so the next write may invalidate it.
std::span<const std::size_t> LineDocument::editsSince(std::size_t mark) const {
  if (mark >= edits_.size()) return {};
  return std::span<const std::size_t>(edits_).subspan(mark);
}

}  // namespace mordwyn::decompiler::text

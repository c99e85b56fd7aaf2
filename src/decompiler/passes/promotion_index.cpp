#include "decompiler/passes/promotion_index.h"

#include <algorithm>

#include "common/unicode.h"
#include "decompiler/text/function_header.h"
#include "decompiler/text/generated_names.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/passes/loop_variables.h"
#include "decompiler/passes/shadow_ranges.h"
#include "decompiler/text/enclosing_levels.h"
#include "decompiler/text/rebinding.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

namespace {






// Every line but those of spaces only and gap markers: a line the document
// calls blank for other white space still ends the walk back.
std::vector<std::ptrdiff_t> boundaryIndents(const text::LineDocument& document) {
  std::vector<std::ptrdiff_t> values(document.size(), text::IndentTree::ignored);
  for (std::size_t j = 0; j < document.size(); ++j)
    if (!document.blank(j) || (!isSpacesOnly(document[j]) && document.trimmed(j) != text::lineGapSentinel))
      values[j] = static_cast<std::ptrdiff_t>(document.indent(j));
  return values;
}

}  // namespace

PromotionIndex::PromotionIndex(const text::LineDocument& document)
    : document_(document), boundaries_(std::vector<std::ptrdiff_t>{}) {
  build();
}

void PromotionIndex::build() {
  const text::Lines& lines = document_.lines();
  size_ = lines.size();
  boundaries_ = text::IndentTree(boundaryIndents(document_));
  headerLines_.clear();
  localsByIndent_.clear();
  localLine_.assign(size_, false);
  leaves_ = 1;
  while (leaves_ < size_) leaves_ *= 2;
  bodyEnds_.assign(2 * leaves_, 0);
  for (std::size_t j = 0; j < size_; ++j) {
    if (!document_.functionHeader(j)) continue;
    headerLines_.push_back(j);
    bodyEnds_[leaves_ + j] = document_.blockEnd(j, static_cast<std::ptrdiff_t>(document_.indent(j)) + 4);
  }
  for (std::size_t node = leaves_; node-- > 1;) bodyEnds_[node] = std::max(bodyEnds_[2 * node], bodyEnds_[2 * node + 1]);
  for (std::size_t j = 0; j < size_; ++j) noteLocalLine(j);
  cursor_ = text::DocumentCursor(document_);
}

// A rename keeps every line's indent, blankness and function-header status
// (else the layout moves and everything is built again); what it can change
// is whether it is a "local" line (the document keeps its declarations).
void PromotionIndex::follow() {
  if (!cursor_.follow(document_, [&](std::size_t line) { noteLocalLine(line); })) build();
}

void PromotionIndex::noteLocalLine(std::size_t line) {
  const text::StatementKind kind = document_.kind(line);
  if (localLine_[line] || (kind != text::StatementKind::local && kind != text::StatementKind::localFunction)) return;
  localLine_[line] = true;
  const std::size_t k = document_.indent(line);
  if (localsByIndent_.size() <= k) localsByIndent_.resize(k + 1);
  std::vector<std::size_t>& at = localsByIndent_[k];
  at.insert(std::lower_bound(at.begin(), at.end(), line), line);
}

std::size_t PromotionIndex::maxBodyEnd(std::size_t from, std::size_t to) const {
  std::size_t best = 0;
  for (std::size_t lo = from + leaves_, hi = std::min(to, size_) + leaves_; lo < hi; lo /= 2, hi /= 2) {
    if (lo % 2 == 1) best = std::max(best, bodyEnds_[lo++]);
    if (hi % 2 == 1) best = std::max(best, bodyEnds_[--hi]);
  }
  return best;
}

std::size_t PromotionIndex::localLinesIn(std::size_t from, std::size_t to, std::size_t n) const {
  std::size_t count = 0;
  for (std::size_t k = 0; k <= n && k < localsByIndent_.size(); ++k) {
    const std::vector<std::size_t>& at = localsByIndent_[k];
    if (at.empty()) continue;
    count += static_cast<std::size_t>(std::lower_bound(at.begin(), at.end(), to) -
                                      std::lower_bound(at.begin(), at.end(), from));
    if (count >= promoteLocalLimit) return count;
  }
  return count;
}

bool PromotionIndex::hasRoomForLocal(std::size_t i, std::size_t n) const {
  // The function whose body holds line i, or the whole script.
  std::size_t from = 0;
  std::size_t to = size_;
  text::forEachEnclosingLevel(document_, i, n, [&](const text::EnclosingLevel& level) {
    if (level.top() || !document_.functionHeader(level.headerLast)) return !level.top();
    from = level.headerLast + 1;
    to = bodyEnds_[leaves_ + level.headerLast];
    return false;
  });
  return localLinesIn(from, to, n) < promoteLocalLimit;
}

// The lines that may hold the name in [from, to): the generated names'
// index lists register and snapshot names, the index of all words the rest.
std::span<const std::size_t> PromotionIndex::mentionsOf(std::string_view name, std::size_t from, std::size_t to) const {
  const std::string& prefix = document_.prefix();
  const bool generated = text::isGeneratedRegName(name, prefix) || text::isValSnapshotReg(name, prefix);
  return (generated ? document_.words() : document_.allWords()).linesOf(name, from, to);
}

// Step 4 of the promotion test, visiting only the lines that mention the
// name: a line counts as inside a function body when some header between
// the declaration and it has a body reaching past it. The walk for one
// declaration and name resumes where the last question about them stopped
// while the document stays as it was: a register assigned again and again
// is asked about each assignment, and each walk would repeat all before it.
bool PromotionIndex::noCapture(std::size_t d, std::size_t i, std::string_view name) {
  CaptureWalk& w = walk_;
  if (!w.valid || w.declaration != d || w.name != name || w.edits != document_.editCount() ||
      w.revision != document_.layoutRevision() || i < w.until) {
    w = CaptureWalk{};
    w.valid = true;
    w.declaration = d;
    w.name = std::string(name);
    w.edits = document_.editCount();
    w.revision = document_.layoutRevision();
    w.next = d;
  }
  // The state will be that of the walk up to i: a question about an earlier
  // line walks afresh.
  w.until = i;
  if (w.captured) return false;
  if (w.noMoreHeaders || i <= w.next) return true;
  const text::Lines& lines = document_.lines();
  std::size_t resume = i;
  const std::span<const std::size_t> mentions = mentionsOf(name, w.next, i);
  for (auto at = mentions.begin(); at != mentions.end(); ++at) {
    const std::size_t j = *at;
    const bool inBody = maxBodyEnd(d, j) > j;
    if (!inBody && !document_.functionHeader(j)) {
      // Nothing before the next function header can start a body that
      // reaches a later mention: skip the mentions up to it.
      const auto next = std::lower_bound(headerLines_.begin(), headerLines_.end(), j);
      if (next == headerLines_.end()) {
        w.noMoreHeaders = true;
        break;
      }
      resume = std::max(i, *next);
      at = std::lower_bound(at, mentions.end(), *next) - 1;
      continue;
    }
    resume = i;
    const std::string_view line = lines[j];
    if (line.find(name) == std::string_view::npos) continue;
    const std::string_view v = document_.trimmed(j);
    if (inBody) {
      if (w.shadows.contains(j)) continue;
      const text::Rebinding binding = text::readRebinding(document_, j, name);
      if (binding.declares == text::Declares::local || binding.declares == text::Declares::localFunction) {
        if (binding.outerFrom != text::Rebinding::npos && identInText(line.substr(binding.outerFrom), name))
          return !(w.captured = true);
        w.shadows.add(binding.scopeBegin, binding.scopeEnd);
        continue;
      }
      if (binding.declares == text::Declares::loopVariable) {
        if (loopReadsOuter(document_, j, binding, name, w.tokenizer)) return !(w.captured = true);
        w.shadows.add(j, binding.scopeEnd);
        continue;
      }
      if (binding.parameter) w.shadows.add(j + 1, binding.parameterEnd);
      if (identInText(v, name)) return !(w.captured = true);
      continue;
    }
    if (!document_.functionHeader(j)) continue;
    if (text::headerParamsInclude(v, name)) w.shadows.add(j + 1, bodyEnds_[leaves_ + j]);
    if (v.find("end") != std::string_view::npos) {
      std::string_view tested = v;
      if (j == d && document_.localFunctionName(j) == name) {
        const std::size_t close = v.find(')');
        tested = close == std::string_view::npos ? std::string_view{} : v.substr(close + 1);
      }
      if (identInText(tested, name)) return !(w.captured = true);
    }
  }
  w.next = resume;
  return true;
}

bool PromotionIndex::canPromote(std::size_t i, std::size_t n, std::string_view name, std::string_view rhs,
                                bool rhsChecked) {
  const text::Lines& lines = document_.lines();
  if (i >= lines.size() || name.empty()) return false;
  follow();
  if (!rhsChecked) {
    if (identInText(rhs, name)) return false;
    const std::size_t end = document_.statementEnd(i, n);
    for (std::size_t j = i + 1; j < end; ++j)
      if (identInText(lines[j], name)) return false;
  }

  const std::size_t boundary = boundaries_.lastBelow(i, static_cast<std::ptrdiff_t>(n));
  const std::size_t from = boundary < size_ ? boundary + 1 : 0;
  // With no line below n in between, a walk back that reaches the top finds
  // nothing only when no declaration stands there.
  const std::size_t d = document_.locals().lastAt(name, n, from, i, true);
  if (d == text::LocalDeclarations::none) return false;

  {
    // "local name" or "local name = nil".
    const text::Statement& s = document_.statement(d);
    if (s.isLocal() && document_.soleName(d) == name && (!s.hasValue() || document_.valueText(d) == "nil")) {
      bool used = false;
      for (const std::size_t j : mentionsOf(name, d + 1, i))
        if ((used = identInText(lines[j], name))) break;
      if (!used) return false;
    }
  }

  // The room is counted from indexes; the capture test walks the name's
  // mentions since the declaration, which grow with every refused
  // promotion of the same name.
  return hasRoomForLocal(i, n) && noCapture(d, i, name);
}

}  // namespace mordwyn::decompiler::passes

// One semantic renaming run over a script: the document of its lines and
// the indexes its steps read, shared by every step of every round. Steps
// edit the lines only through the document, and each index follows the
// document's edits, so no step builds an index of its own and none is ever
// out of date.
//
// The indexes are built on first use: a run that finds nothing to rename
// builds none. The session works on a document it is handed (the script's
// own) or on one it makes of lines it is given. Not copyable or movable
// (the indexes hold the document by reference); one thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decompiler/naming/name_candidate.h"
#include "decompiler/naming/register_usage_index.h"
#include "decompiler/passes/promotion_index.h"
#include "decompiler/text/line_document.h"

namespace mordwyn::decompiler::naming {

// The value rule's candidate per value text, remembered: the scope scans
// meet the same assignments again for every earlier assignment of the
// register, and the rule depends on the text alone. Holds at most one entry
// per distinct value read.
class RhsCandidateCache {
 public:
  const NameCandidate& of(std::string_view value);

 private:
  std::unordered_map<std::string, NameCandidate, text::TextHash, std::equal_to<>> known_;
};

class RenameSession {
 public:
  // directLimit: see RegisterUsageIndex (tests pass 0 to send every range
  // through the index's trees). The document must outlive the session.
  explicit RenameSession(text::LineDocument& document, std::size_t directLimit = 64)
      : document_(document), directLimit_(directLimit) {}
  RenameSession(text::Lines lines, std::string_view prefix, std::size_t directLimit = 64)
      : own_(std::in_place, std::move(lines), prefix), document_(*own_), directLimit_(directLimit) {}
  RenameSession(const RenameSession&) = delete;
  RenameSession& operator=(const RenameSession&) = delete;

  text::LineDocument& document() { return document_; }
  const text::LineDocument& document() const { return document_; }
  const text::Lines& lines() const { return document_.lines(); }
  std::string_view prefix() const { return document_.prefix(); }
  text::Lines take() { return document_.take(); }

  // The lines that may hold a register (ascending; a superset, see
  // word_postings.h). The list's address is stable for the session.
  const std::vector<std::size_t>* registerLines(std::string_view reg) const {
    return document_.words().listOf(reg);
  }

  passes::PromotionIndex& promotions() { return promotions_ ? *promotions_ : promotions_.emplace(document_); }
  RegisterUsageIndex& usage() { return usage_ ? *usage_ : usage_.emplace(document_, directLimit_); }
  RhsCandidateCache& candidates() { return candidates_; }

 private:
  std::optional<text::LineDocument> own_;
  text::LineDocument& document_;
  std::size_t directLimit_;
  std::optional<passes::PromotionIndex> promotions_;
  std::optional<RegisterUsageIndex> usage_;
  RhsCandidateCache candidates_;
};

}  // namespace mordwyn::decompiler::naming

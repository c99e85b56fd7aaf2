/*
 * Keeps two caches in step with a document through cursors that report edited lines. The
 * signatures are rebuilt from a few candidate lines where possible, otherwise from the whole
 * document. The call states are dropped line by line and read again on demand, or all reset when
 * the set of callable names changes.
 */
#include "decompiler/naming/signature_index.h"

#include <algorithm>
#include <iterator>

#include "decompiler/naming/callee_scan.h"
#include "decompiler/naming/naming_lines.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

const FuncSignatures& ScriptSignatures::current() {
  if (built_ && cursor_.follow(document_, [&](std::size_t li) { edited_.push_back(li); })) {
    // An edit matters only on a line that held, or now holds, a header or
    // an alias; those lines alone are read again.
    std::sort(edited_.begin(), edited_.end());
    edited_.erase(std::unique(edited_.begin(), edited_.end()), edited_.end());
    const bool outside = !edited_.empty() && edited_.back() >= document_.size();
    const bool matters = std::any_of(edited_.begin(), edited_.end(), [&](std::size_t li) {
      return li < document_.size() && (std::binary_search(defining_.begin(), defining_.end(), li) ||
                                       mayDefineSignature(document_.trimmed(li)));
    });
    if (!outside) {
      if (matters) {
        std::vector<std::size_t> candidates;
        candidates.reserve(defining_.size() + edited_.size());
        // Both inputs must be sorted. Defining lines {2, 9} and edited lines {5, 9} give {2, 5,
        // 9}; an unedited line outside defining_ could define nothing at the last reading and
        // still cannot.
        std::set_union(defining_.begin(), defining_.end(), edited_.begin(), edited_.end(),
                       std::back_inserter(candidates));
        signatures_ = buildFuncSignatures(document_.lines(), candidates, defining_);
      }
      edited_.clear();
      return signatures_;
    }
  }
  // Drops whatever the cursor reported before the full rebuild, which reads every line anyway.
  edited_.clear();
  signatures_ = buildFuncSignatures(document_.lines(), defining_);
  cursor_ = text::DocumentCursor(document_);
  built_ = true;
  return signatures_;
}

void KnownCallLines::use(const FuncSignatures& signatures) {
  signatures_ = &signatures;
  std::vector<std::string> callable;
  for (const auto& [name, params] : signatures)
    if (!params.empty()) callable.push_back(name);
  std::sort(callable.begin(), callable.end());
  // Line states depend only on these sorted names, so they survive a change of parameters;
  // signatures_ is already updated above.
  if (callable == callable_) return;
  callable_ = std::move(callable);
  reset();
}

void KnownCallLines::reset() {
  states_.assign(document_.size(), State::unknown);
  cursor_ = text::DocumentCursor(document_);
}

void KnownCallLines::follow() {
  if (states_.size() == document_.size() && cursor_.follow(document_, [&](std::size_t li) {
        if (li < states_.size()) states_[li] = State::unknown;
      }))
    return;
  reset();
}

KnownCallLines::State KnownCallLines::read(std::size_t li) const {
  const std::string_view line = document_[li];
  if (line.find('(') == std::string_view::npos) return State::none;
  // The callback returns false at the first known callee, which ends the walk and makes
  // forEachCallee return false, hence the negation.
  const bool some = !forEachCallee(line, [&](std::string_view name, std::size_t) {
    return !std::binary_search(callable_.begin(), callable_.end(), name, std::less<>());
  });
  return some ? State::some : State::none;
}

}  // namespace mordwyn::decompiler::naming

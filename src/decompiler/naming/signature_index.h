// The script's function signatures kept over the renaming rounds, and which
// lines call one of them. Both follow a document's edits: a rename seldom
// touches a function header or an alias, and most lines call none of the
// script's functions, so neither the signatures nor a line's callees need
// reading again for every round or every variable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "decompiler/naming/name_candidate.h"
#include "decompiler/naming/value_name_rules.h"
#include "decompiler/text/line_document.h"

namespace mordwyn::decompiler::naming {

// Whether a trimmed line is one buildFuncSignatures may read a signature
// from: a function header, or the shape of an alias "a.b = c".
bool mayDefineSignature(std::string_view trimmed);

// buildFuncSignatures, listing in defining (ascending) the lines for which
// mayDefineSignature holds. The second reads only the candidate lines
// (ascending), which must include every such line: no other line adds to
// the signatures.
FuncSignatures buildFuncSignatures(const text::Lines& lines, std::vector<std::size_t>& defining);
FuncSignatures buildFuncSignatures(const text::Lines& lines, const std::vector<std::size_t>& candidates,
                                   std::vector<std::size_t>& defining);

// buildFuncSignatures of the document's lines as they are when asked.
class ScriptSignatures {
 public:
  // The document must outlive this object.
  explicit ScriptSignatures(const text::LineDocument& document) : document_(document) {}
  // Valid until the next call.
  const FuncSignatures& current();

 private:
  const text::LineDocument& document_;
  text::DocumentCursor cursor_;
  std::vector<std::size_t> defining_;
  std::vector<std::size_t> edited_;
  FuncSignatures signatures_;
  bool built_ = false;
};

// Per line, whether it calls a function with parameters of the signatures
// in use; read once per line text while the set of such functions stays.
class KnownCallLines {
 public:
  // The document must outlive this object, the signatures their use.
  KnownCallLines(const text::LineDocument& document, const FuncSignatures& signatures) : document_(document) {
    use(signatures);
  }

  // The signatures asked about from now on.
  void use(const FuncSignatures& signatures);
  const text::LineDocument& document() const { return document_; }
  const FuncSignatures& signatures() const { return *signatures_; }
  // Catches up with the document's edits; call before asking.
  void follow();
  bool callsKnown(std::size_t li) {
    if (li >= states_.size()) return true;
    if (states_[li] == State::unknown) states_[li] = read(li);
    return states_[li] == State::some;
  }

 private:
  enum class State : std::uint8_t { unknown, none, some };
  State read(std::size_t li) const;
  void reset();

  const text::LineDocument& document_;
  const FuncSignatures* signatures_ = nullptr;
  std::vector<std::string> callable_;  // names with parameters, sorted
  text::DocumentCursor cursor_;
  std::vector<State> states_;
};

// inferFromCallSites over the document's lines, skipping the lines that call
// no function of the signatures in use.
NameCandidate inferFromCallSites(KnownCallLines& calls, const std::vector<std::size_t>& lineList, std::size_t from,
                                 std::size_t to, std::string_view variable, std::string_view prefix);

}  // namespace mordwyn::decompiler::naming

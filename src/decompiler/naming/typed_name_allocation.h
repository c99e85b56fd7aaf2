// How typed register naming allocates names: the numbered names visible at
// a line, and the first free number for a prefix within a binding's scope.
// The lines' facts, declarations and words come from the line document.
// Internal to typed register naming (typed_reg_naming.cpp); not
// thread-safe.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <utility>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/naming/line_helpers_use.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/scoped_names.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/passes/shadow_ranges.h"
#include "decompiler/text/enclosing_levels.h"
#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/parameters.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::naming::typed_name_allocation {

using namespace naming_detail;

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The locals line li declares that begin with the prefix, as the
// document's declaration index reads them.
inline void addLocalNames(const text::LineDocument& document, std::size_t li, std::string_view typePrefix,
                          text::TextSet& into) {
  document.forEachLocalName(li, [&](std::string_view name, bool) {
    if (name.starts_with(typePrefix)) into.emplace(name);
  });
}

inline void addParamNames(std::string_view line, std::string_view typePrefix, text::TextSet& into) {
  for (const std::string& p : text::stripParameters(line).params)
    if (p.starts_with(typePrefix)) into.insert(p);
}

// The variables of the for loop line li starts (its header closed on the
// line when `closed`) that begin with the prefix.
template <class Keep>
void addLoopNamesIf(const text::LineDocument& document, std::size_t li, bool closed, Keep&& keep, text::TextSet& into) {
  const text::Statement& header = document.statement(li);
  if (header.loop == text::Statement::Loop::none || (closed && !header.headerClosed)) return;
  document.forEachListed(li, [&](const text::ListedName& v) {
    if (keep(v.name)) into.emplace(v.name);
  });
}
inline void addLoopNames(const text::LineDocument& document, std::size_t li, bool closed, std::string_view typePrefix,
                         text::TextSet& into) {
  addLoopNamesIf(document, li, closed, [&](std::string_view name) { return name.starts_with(typePrefix); }, into);
}

// Names of the form KEY + number ("num3", "vec2_0"), split into the key and
// the number; false for any other word or a number no allocation reaches.
inline bool splitNumberedName(std::string_view word, std::string_view& key, std::size_t& number) {
  std::size_t digits = word.size();
  while (digits > 0 && isDigit(word[digits - 1])) --digits;
  const std::size_t count = word.size() - digits;
  if (count == 0 || digits == 0 || count > 9 || (count > 1 && word[digits] == '0')) return false;
  number = 0;
  for (std::size_t i = digits; i < word.size(); ++i) number = number * 10 + static_cast<std::size_t>(word[i] - '0');
  key = word.substr(0, digits);
  return true;
}

// The numbered names a name allocation can collide with, kept up to date
// while the bindings are renamed in line order:
//  - the lines that hold each word (for the uses inside a scope): the
//    document's reserved words, current through the renames, which only
//    bring names in (each replaces a generated register name);
//  - the numbered names declared visibly above the current line, by a stack
//    of the code lines no later line is less indented than (the lines the
//    visibility rule accepts), each entry adding its names to its words'
//    counts: local names at the entry's indent, parameters and loop
//    variables one deeper, and only while no later line at the same indent
//    follows. A word is visible to a declaration at indent I when its least
//    count level is at most I; per key a tree over the numbers finds the
//    first number not visible.
class NumberedNames {
 public:
  explicit NumberedNames(const text::LineDocument& document) : document_(document), lines_(document.lines()) {
    for (std::size_t i = 0; i < lines_.size(); ++i) limit_ += lines_[i].size() + 1;
    limit_ = 2 * limit_ + 64;
  }

  // Numbers from here on are not tracked: a search would need more
  // reserved names than the text can hold to reach them.
  std::size_t limit() const { return limit_; }

  // Whether the word stands on a line in [from, to).
  bool usedIn(const std::string& word, std::size_t from, std::size_t to) const {
    return document_.reservedWords().standsIn(lines_, word, from, to);
  }

  const text::LineDocument& document() const { return document_; }

  // Takes in the lines above `start`; a `start` above lines already taken
  // in starts the sweep again from the top.
  void advanceTo(std::size_t start) {
    if (start < taken_) rewind();
    for (; taken_ < start; ++taken_) {
      if (document_.passedOver(taken_)) continue;
      const int k = static_cast<int>(std::min<std::size_t>(document_.indent(taken_), 1 << 29));
      while (!stack_.empty() && stack_.back().indent > k) pop();
      if (!stack_.empty() && stack_.back().indent == k) setHeaders(stack_.back(), false);
      Entry& e = stack_.emplace_back();
      e.indent = k;
      // Only numbered names have ids: the others are not gathered.
      locals_.clear();
      headers_.clear();
      document_.forEachLocalName(taken_, [&](std::string_view name, bool) {
        if (endsInDigit(name)) locals_.push_back(name);
      });
      if (contains(lines_[taken_], "function")) {
        // Only the parameter names are wanted: the headers are read off the
        // masked line without rewriting it.
        text::maskStringLiteralsInto(lines_[taken_], masked_);
        text::forEachFunctionHeader(masked_, [&](const text::FunctionHeader& h) {
          text::forEachParamName(h.params(masked_), [&](std::string_view p) {
            if (endsInDigit(p)) headers_.push_back(p);
          });
        });
      }
      addNumberedLoopNames(taken_, true, headers_);
      // The last line of a loop header over several lines binds the
      // variables its first line names.
      if (const std::size_t first = document_.headerFirstLine(taken_); first != taken_)
        addNumberedLoopNames(first, false, headers_);
      for (std::vector<std::string_view>* names : {&locals_, &headers_}) {
        std::sort(names->begin(), names->end());
        names->erase(std::unique(names->begin(), names->end()), names->end());
      }
      for (const std::string_view w : locals_)
        if (const int id = wordId(w); id >= 0) e.locals.push_back(id);
      for (const std::string_view w : headers_)
        if (const int id = wordId(w); id >= 0) e.headers.push_back(id);
      for (int id : e.locals) count(id, k, +1);
      setHeaders(e, true);
    }
  }

  // The first number from `from` on whose name under `key` is not visible
  // at indent `indent`.
  std::size_t firstHidden(const std::string& key, std::size_t from, std::ptrdiff_t indent) const {
    auto it = keys_.find(key);
    if (it == keys_.end()) return from;
    return it->second.firstAbove(from, indent);
  }

 private:
  static constexpr int kHidden = INT_MAX;

  // Least visibility level per number, as a tree of maxima.
  struct LevelTree {
    std::size_t size = 0;  // leaves, a power of two
    std::vector<int> max;  // 2 * size nodes
    void set(std::size_t number, int level) {
      if (number >= size) {
        std::size_t grown = std::max<std::size_t>(16, size);
        while (grown <= number) grown *= 2;
        std::vector<int> leaves(grown, kHidden);
        for (std::size_t i = 0; i < size; ++i) leaves[i] = max[size + i];
        size = grown;
        max.assign(2 * size, kHidden);
        for (std::size_t i = 0; i < size; ++i) max[size + i] = leaves[i];
        for (std::size_t i = size; i-- > 1;) max[i] = std::max(max[2 * i], max[2 * i + 1]);
      }
      std::size_t i = size + number;
      if (max[i] == level) return;
      max[i] = level;
      // A node that keeps its maximum leaves every node above it as it was.
      for (i /= 2; i >= 1; i /= 2) {
        const int m = std::max(max[2 * i], max[2 * i + 1]);
        if (max[i] == m) break;
        max[i] = m;
      }
    }
    // The first number >= from whose level is above `indent`.
    std::size_t firstAbove(std::size_t from, std::ptrdiff_t indent) const {
      if (from >= size) return from;
      return descend(1, 0, size, from, indent);
    }
    std::size_t descend(std::size_t node, std::size_t lo, std::size_t hi, std::size_t from,
                        std::ptrdiff_t indent) const {
      if (hi <= from || max[node] <= indent) return hi >= size ? std::max(from, size) : kNone;
      if (hi - lo == 1) return lo;
      const std::size_t mid = (lo + hi) / 2;
      const std::size_t left = descend(2 * node, lo, mid, from, indent);
      if (left != kNone && left < mid) return left;
      return descend(2 * node + 1, mid, hi, from, indent);
    }
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  };

  struct Word {
    std::string key;
    std::size_t number = 0;
    // Visibility level -> entries giving it, ascending by level: a word is
    // given at a few levels at once.
    std::vector<std::pair<int, int>> levels;
    LevelTree* tree = nullptr;  // its key's, once asked (keys_'s nodes never move)
  };
  struct Entry {
    int indent = 0;
    bool headersCounted = false;
    std::vector<int> locals, headers;
  };

  static bool endsInDigit(std::string_view name) { return !name.empty() && isDigit(name.back()); }

  void addNumberedLoopNames(std::size_t li, bool closed, std::vector<std::string_view>& into) const {
    const text::Statement& header = document_.statement(li);
    if (header.loop == text::Statement::Loop::none || (closed && !header.headerClosed)) return;
    document_.forEachListed(li, [&](const text::ListedName& v) {
      if (endsInDigit(v.name)) into.push_back(v.name);
    });
  }

  int wordId(std::string_view w) {
    auto it = wordIds_.find(w);
    if (it != wordIds_.end()) return it->second;
    std::string_view key;
    std::size_t number = 0;
    if (!splitNumberedName(w, key, number) || number >= limit_) return -1;
    const int id = static_cast<int>(words_.size());
    words_.push_back({std::string(key), number, {}});
    wordIds_.emplace(w, id);
    return id;
  }

  void count(int id, int level, int delta) {
    Word& w = words_[static_cast<std::size_t>(id)];
    auto at = std::lower_bound(w.levels.begin(), w.levels.end(), level,
                               [](const std::pair<int, int>& entry, int want) { return entry.first < want; });
    if (at == w.levels.end() || at->first != level) at = w.levels.insert(at, {level, 0});
    at->second += delta;
    if (at->second == 0) w.levels.erase(at);
    if (w.tree == nullptr) w.tree = &keys_[w.key];
    w.tree->set(w.number, w.levels.empty() ? kHidden : w.levels.front().first);
  }

  // Parameters and loop variables count only while their line is the last
  // on the stack at its indent.
  void setHeaders(Entry& e, bool counted) {
    if (e.headersCounted == counted) return;
    e.headersCounted = counted;
    for (int id : e.headers) count(id, e.indent + 1, counted ? +1 : -1);
  }

  // Back to before the first line: nothing visible, the words' ids kept.
  void rewind() {
    stack_.clear();
    keys_.clear();
    for (Word& w : words_) {
      w.levels.clear();
      w.tree = nullptr;
    }
    taken_ = 0;
  }

  void pop() {
    Entry& e = stack_.back();
    for (int id : e.locals) count(id, e.indent, -1);
    setHeaders(e, false);
    stack_.pop_back();
  }

  const text::LineDocument& document_;
  std::string masked_;  // the line advanceTo reads, strings masked
  std::vector<std::string_view> locals_, headers_;  // its numbered names (views into it or masked_)
  const text::Lines& lines_;
  std::unordered_map<std::string, int, text::TextHash, std::equal_to<>> wordIds_;
  std::vector<Word> words_;
  std::unordered_map<std::string, LevelTree, text::TextHash, std::equal_to<>> keys_;
  std::vector<Entry> stack_;
  std::size_t taken_ = 0;
  std::size_t limit_ = 0;
};

// allocTypedRegName over the numbered-name index: the first number whose
// name under the type prefix (and "_" when the prefix ends in a digit or
// would read as a register name with "0") is not visible at `indent` on
// line `start`, not among the parameters of line `start` for a parameter,
// and not a word of lines [start, end); "" when no name can be made.
inline std::string allocTypedRegName(std::string_view typePrefix, NumberedNames& names, std::size_t start,
                                     std::size_t end, std::ptrdiff_t indent, bool isParam,
                                     std::string_view registerPrefix) {
  const text::Lines& lines = names.document().lines();
  if (typePrefix.empty() || !bytecode::isIdentBytes(typePrefix) || start >= lines.size()) return "";
  const bool separated = isDigit(typePrefix.back()) ||
                         text::isGeneratedRegName(std::string(typePrefix) + "0", registerPrefix);
  const std::string stem = std::string(typePrefix) + (separated ? "_" : "");
  // Every candidate ends in a number, so none is a reserved word of Luau;
  // either all of them read as register names or none does.
  if (text::isGeneratedRegName(stem + "0", registerPrefix)) return "";
  names.advanceTo(start);
  text::TextSet params;
  if (isParam) addParamNames(lines[start], typePrefix, params);
  end = std::min(end, lines.size());
  // Each number skipped is a name that stands in the text, so the search
  // ends below the index's limit.
  for (std::size_t n = names.firstHidden(stem, 0, indent);; n = names.firstHidden(stem, n + 1, indent)) {
    if (n >= names.limit()) return "";
    std::string candidate = stem + std::to_string(n);
    if (params.contains(candidate) || names.usedIn(candidate, start, end)) continue;
    return candidate;
  }
}

}  // namespace mordwyn::decompiler::naming::typed_name_allocation
